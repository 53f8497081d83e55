/*
 * Starts programs from exec-ready argument arrays, either detached or in place of this process.
 * ExecPlan builds its argv and envp pointers into strings it owns, so it must outlive the exec
 * call. launchDetached forks a middle process that starts a new session, forks the program and
 * exits at once. The program's id and any chdir or exec failure come back to the parent as raw
 * ints over a close-on-exec pipe.
 */
#include "platform/process_launch.h"

#include "platform/child_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

#include "platform/unique_fd.h"

namespace tocata::platform {
namespace child_exec {

// Copies the arguments into storage and points argv into those copies; an empty list gets the
// program path as argv[0]. With extra variables, an inherited entry is dropped when an extra one
// starts with its name plus '='. For example, HOME=/x is dropped when HOME=/y is given, and the
// extras are appended after the kept entries.
ExecPlan::ExecPlan(const std::filesystem::path& path, const std::vector<std::string>& args,
                   const std::filesystem::path& workDir, const std::vector<std::string>& extraEnvironment)
    : program(path.string()), workingDirectory(workDir.string()), storage(args) {
  if (storage.empty()) storage.push_back(program);
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (extraEnvironment.empty()) return;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : extraEnvironment) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) environmentStorage.push_back(entry);
  }
  environmentStorage.insert(environmentStorage.end(), extraEnvironment.begin(), extraEnvironment.end());
  for (auto& e : environmentStorage) envp.push_back(e.data());
  envp.push_back(nullptr);
}

bool writeAll(int fd, const void* data, std::size_t size) {
  return platform::writeAll(fd, std::string_view(static_cast<const char*>(data), size));
}

// Loops until exactly `size` bytes arrive, retrying on EINTR. It returns false on an error or on
// end of file before the count, which the launch code treats as "nothing was reported".
bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The child inherits this process's blocked signals and ignored SIGPIPE; a fresh program
// expects neither.
void resetSignalsInChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

// Runs in the freshly forked child. A failed chdir or exec writes errno to reportFd and leaves
// with _exit, skipping atexit handlers and the stdio buffers copied from the parent.
void execInChild(const ExecPlan& plan, int reportFd) {
  resetSignalsInChild();
  if (!plan.workingDirectory.empty() && ::chdir(plan.workingDirectory.c_str()) != 0) {
    int e = errno;
    writeAll(reportFd, &e, sizeof e);
    _exit(127);
  }
  // An empty envp means no extra variables were given, so execv inherits environ unchanged.
  if (plan.envp.empty()) {
    ::execv(plan.program.c_str(), plan.argv.data());
  } else {
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  }
  int e = errno;
  writeAll(reportFd, &e, sizeof e);
  _exit(127);
}

std::string cannotRun(const std::filesystem::path& program, int error) {
  return "cannot run " + program.string() + ": " + std::strerror(error);
}

}  // namespace child_exec

using namespace child_exec;

int launchDetached(const std::filesystem::path& program, const std::vector<std::string>& argv,
                   std::string& error, const std::filesystem::path& workingDirectory) {
  ExecPlan plan(program, argv, workingDirectory);
  UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int fds[2];
  if (devNull.get() < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
    error = cannotRun(program, errno);
    return 0;
  }
  // Both ends are close-on-exec, so a successful exec drops the program's copy of the write end.
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  pid_t middle = ::fork();
  if (middle < 0) {
    error = cannotRun(program, errno);
    return 0;
  }
  if (middle == 0) {
    // The middle process starts the program and ends at once, so the program is adopted by
    // init (or the nearest subreaper) and this process never has to reap it.
    ::setsid();
    // A failed second fork is reported as a negated errno, which the parent tells apart from a
    // positive process id.
    pid_t programPid = ::fork();
    if (programPid < 0) {
      int report = -errno;
      writeAll(writeEnd.get(), &report, sizeof report);
      _exit(1);
    }
    // dup2 gives descriptor 0 a copy of /dev/null without the close-on-exec flag, so it survives
    // the exec.
    if (programPid == 0) {
      ::dup2(devNull.get(), STDIN_FILENO);
      execInChild(plan, writeEnd.get());
    }
    int report = programPid;
    writeAll(writeEnd.get(), &report, sizeof report);
    _exit(0);
  }
  // The parent must drop its own write end first; otherwise the reads below would block forever
  // instead of seeing end of file.
  writeEnd.reset();
  int status = 0;
  // Reaps the middle process, retrying when a signal interrupts the wait.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int launched = 0;
  // Getting no int at all means the middle process ended before reporting.
  if (!readAll(readEnd.get(), &launched, sizeof launched)) {
    error = "cannot run " + program.string() + ": the launching process failed";
    return 0;
  }
  if (launched < 0) {
    error = cannotRun(program, -launched);
    return 0;
  }
  int execError = 0;
  // A further int is an errno from chdir or exec. End of file instead means the exec succeeded and
  // its copy of the pipe closed.
  if (readAll(readEnd.get(), &execError, sizeof execError)) {
    error = cannotRun(program, execError);
    return 0;
  }
  return launched;
}

// execv returns only on failure, so reaching the message means errno still holds the reason.
std::string replaceProcess(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  ::execv(program.c_str(), pointers.data());
  return "cannot run " + program.string() + ": " + std::strerror(errno);
}

}  // namespace tocata::platform
