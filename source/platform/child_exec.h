#pragma once
// Inside source/platform/ only: what the two ways of starting a program (ChildProcess and
// launchDetached) share to turn an argument array into a running program after fork.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::platform::child_exec {

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls
// may run in the child.
struct ExecPlan {
  std::string program;
  std::string workingDirectory;
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<std::string> environmentStorage;
  std::vector<char*> envp;  // empty: this process's environment

  // An empty `args` passes the program's path as argv[0]. `extraEnvironment` holds
  // "NAME=VALUE" entries that replace inherited variables of the same name.
  ExecPlan(const std::filesystem::path& path, const std::vector<std::string>& args,
           const std::filesystem::path& workDir, const std::vector<std::string>& extraEnvironment = {});
};

// Writes all of `size` bytes; false on error.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes; false at end of file first (or on error).
bool readAll(int fd, void* data, std::size_t size);

// In the child: resets the signal mask and SIGPIPE, changes to the plan's working directory and
// becomes the program, or writes errno to `reportFd` and ends with 127.
[[noreturn]] void execInChild(const ExecPlan& plan, int reportFd);

// "cannot run PROGRAM: REASON".
std::string cannotRun(const std::filesystem::path& program, int error);

}  // namespace tocata::platform::child_exec
