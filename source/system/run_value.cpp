/*
 * Keeps a program's start at logon in two places: a value under a Run key of the local-machine
 * hive, and an XDG autostart entry built from the same command. Setting writes the store value
 * first and the entry after it. Deleting removes both, but leaves any autostart file the installer
 * did not write. The one-name forms use the editor's key and run the stored data itself as the
 * command.
 */
#include "system/run_value.h"

#include <system_error>

#include "core/messages.h"
#include "platform/xdg_dirs.h"
#include "system/desktop_entry.h"
#include "system/program_command.h"
#include "system/registry_store.h"

namespace tocata::system {

std::string runKeyPath(RunKey key) {
  return key == RunKey::editor ? "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
                               : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
}

std::filesystem::path autostartEntryPath(RunKey key, std::string_view name) {
  std::string file = std::string("tocata-") + (key == RunKey::editor ? "editor-" : "platform-") +
                     desktopFileIdPart(name) + ".desktop";
  return platform::configHome() / "autostart" / file;
}

void setRunValue(std::string_view name, std::string_view data) {
  setRunValue(RunKey::editor, name, data, {std::string(data)});
}

void deleteRunValue(std::string_view name) { deleteRunValue(RunKey::editor, name); }

void setRunValue(RunKey key, std::string_view name, std::string_view data, const std::vector<std::string>& command) {
  // Failures are silent, as every write to the start-up list is: the install goes on.
  writeStoreValue(Hive::localMachine, runKeyPath(key), name, data);
  // With no program to run, no autostart entry is made, but the store value above is still
  // written.
  if (command.empty() || command.front().empty()) return;
  auto path = autostartEntryPath(key, name);
  DesktopEntry entry;
  entry.name = std::string(name);
  // The first element is the program and the rest are its arguments. For example, {"/a/b", "-x"}
  // gives programCommand "/a/b" and {"-x"}.
  entry.exec = programCommand(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
  entry.noDisplay = true;
  entry.extra.emplace_back("X-GNOME-Autostart-enabled", "true");
  entry.extra.emplace_back("X-Tocata-Run-Name", std::string(name));
  std::string error;
  if (!writeInstallerEntry(path, entry, EntryRole::autostart, false, error)) core::sayProblem(error);
}

void deleteRunValue(RunKey key, std::string_view name) {
  deleteStoreValue(Hive::localMachine, runKeyPath(key), name);
  // Absent is fine; a file there that the installer did not write stays.
  removeInstallerEntry(autostartEntryPath(key, name), EntryRole::autostart, /*toTrash=*/false);
}

}  // namespace tocata::system
