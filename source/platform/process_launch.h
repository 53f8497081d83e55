#pragma once
// Starting other programs from an argument array (never through a shell): either detached and
// left to run on their own, or hidden and waited for with a time limit.
#include <filesystem>
#include <optional>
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

struct HiddenProcessOptions {
  // The child's working directory; empty keeps this process's.
  std::filesystem::path workingDirectory;
  // Standard output and error go to /dev/null unless this is set (then they are this
  // process's own).
  bool keepOutput = false;
  // "NAME=VALUE" entries for the child alone, replacing inherited variables of the same name.
  std::vector<std::string> environment;
};

// A child program started without input (standard input from /dev/null) that the caller waits
// for. The child is killed when this process dies; note that the kernel ties this to the
// thread that started the child, so start it from a thread that outlives it. Destruction kills
// a child that is still running and reaps it.
class HiddenProcess {
 public:
  HiddenProcess() = default;
  ~HiddenProcess();
  HiddenProcess(const HiddenProcess&) = delete;
  HiddenProcess& operator=(const HiddenProcess&) = delete;

  // Starts `program` with `argv` (argv[0] included). False with a one-line reason when the
  // program could not be run or a child was already started.
  bool start(const std::filesystem::path& program, const std::vector<std::string>& argv,
             const HiddenProcessOptions& options, std::string& error);

  // Waits up to `timeoutMs` (negative: without limit) for the child to end. Its exit code
  // (128 + the signal number when a signal ended it) once it has ended, nothing while it still
  // runs or when no child was started.
  std::optional<int> waitFor(int timeoutMs);

  // Kills the child (SIGKILL); harmless when it has already ended.
  void kill();

  bool started() const { return pid_ > 0; }
  int processId() const { return pid_; }

 private:
  bool reap(bool block);

  int pid_ = -1;
  int pidFd_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
};

}  // namespace tocata::platform
