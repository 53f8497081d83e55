#pragma once
// Starting an installed program (the platform, its launcher, the editor).
#include <filesystem>
#include <string>

namespace tocata::system {

// Starts exePath with `arguments` as its one argument (none when empty), detached and not
// waited on (a Windows program through Wine, see system/program_command.h), and writes
// one line about it to standard output. Returns the process id, 0 when
// the program could not be started.
int launchProcess(const std::filesystem::path& exePath, const std::string& arguments);

}  // namespace tocata::system
