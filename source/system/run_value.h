#pragma once
// Programs started at logon: a value under a "Run" key of the store, and beside it the XDG
// autostart entry that really starts the program on a Linux desktop.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::system {

enum class RunKey {
  editor,    // HKEY_LOCAL_MACHINE "SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Run"
  platform,  // HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
};

std::string runKeyPath(RunKey key);

// $XDG_CONFIG_HOME/autostart/tocata-<key>-<name as a file id>.desktop
std::filesystem::path autostartEntryPath(RunKey key, std::string_view name);

// The editor's value: data is the executable's path, which is also what autostart runs.
void setRunValue(std::string_view name, std::string_view data);
void deleteRunValue(std::string_view name);

// The general form: `data` is the stored command text, `command` the same command as an
// argument array for the autostart entry (a Windows program there runs through Wine, see
// system/program_command.h). An autostart file of that name that the installer
// did not write is left as it is, by both.
void setRunValue(RunKey key, std::string_view name, std::string_view data, const std::vector<std::string>& command);
void deleteRunValue(RunKey key, std::string_view name);

}  // namespace tocata::system
