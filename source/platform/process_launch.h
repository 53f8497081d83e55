#pragma once
// Starting a program from an argument array (never through a shell) that is left to run on its
// own. A child that this process reads from or waits for is a ChildProcess (child_process.h).
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::platform {

// Starts `program` with `argv` (argv[0] included), this process's environment and working
// directory (or `workingDirectory` when not empty), standard input from /dev/null. The program
// runs on its own: it is not a child of this process (nobody has to reap it) and it survives
// the installer. Returns its process id, or 0 with a one-line reason in `error` when it could
// not be run (missing, not executable).
int launchDetached(const std::filesystem::path& program, const std::vector<std::string>& argv,
                   std::string& error, const std::filesystem::path& workingDirectory = {});

// Runs `program` with `argv` in place of this process (same process id, environment, standard
// streams and working directory). Returns only when that failed, with a one-line reason.
std::string replaceProcess(const std::filesystem::path& program, const std::vector<std::string>& argv);

}  // namespace tocata::platform
