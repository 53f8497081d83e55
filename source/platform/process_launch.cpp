#include "platform/process_launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tocata::platform {
namespace {

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls
// may run in the child.
struct ExecPlan {
  std::string program;
  std::string workingDirectory;
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<std::string> environmentStorage;
  std::vector<char*> envp;  // empty: this process's environment

  ExecPlan(const std::filesystem::path& path, const std::vector<std::string>& args,
           const std::filesystem::path& workDir, const std::vector<std::string>& extraEnvironment = {})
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
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes; false at end of file first (or on error).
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

// In the child: becomes the program or reports errno on `reportFd` and ends.
[[noreturn]] void execInChild(const ExecPlan& plan, int reportFd) {
  resetSignalsInChild();
  if (!plan.workingDirectory.empty() && ::chdir(plan.workingDirectory.c_str()) != 0) {
    int e = errno;
    writeAll(reportFd, &e, sizeof e);
    _exit(127);
  }
  if (plan.envp.empty()) {
    ::execv(plan.program.c_str(), plan.argv.data());
  } else {
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  }
  int e = errno;
  writeAll(reportFd, &e, sizeof e);
  _exit(127);
}

std::string reason(const std::filesystem::path& program, int error) {
  return "cannot run " + program.string() + ": " + std::strerror(error);
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int launchDetached(const std::filesystem::path& program, const std::vector<std::string>& argv,
                   std::string& error, const std::filesystem::path& workingDirectory) {
  ExecPlan plan(program, argv, workingDirectory);
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int fds[2];
  if (devNull.get() < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
    error = reason(program, errno);
    return 0;
  }
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);

  pid_t middle = ::fork();
  if (middle < 0) {
    error = reason(program, errno);
    return 0;
  }
  if (middle == 0) {
    // The middle process starts the program and ends at once, so the program is adopted by
    // init (or the nearest subreaper) and this process never has to reap it.
    ::setsid();
    pid_t programPid = ::fork();
    if (programPid < 0) {
      int report = -errno;
      writeAll(writeEnd.get(), &report, sizeof report);
      _exit(1);
    }
    if (programPid == 0) {
      ::dup2(devNull.get(), STDIN_FILENO);
      execInChild(plan, writeEnd.get());
    }
    int report = programPid;
    writeAll(writeEnd.get(), &report, sizeof report);
    _exit(0);
  }
  writeEnd.reset();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int launched = 0;
  if (!readAll(readEnd.get(), &launched, sizeof launched)) {
    error = "cannot run " + program.string() + ": the launching process failed";
    return 0;
  }
  if (launched < 0) {
    error = reason(program, -launched);
    return 0;
  }
  int execError = 0;
  if (readAll(readEnd.get(), &execError, sizeof execError)) {
    error = reason(program, execError);
    return 0;
  }
  return launched;
}

HiddenProcess::~HiddenProcess() {
  if (started() && !reaped_) {
    kill();
    reap(true);
  }
  if (pidFd_ >= 0) ::close(pidFd_);
}

bool HiddenProcess::start(const std::filesystem::path& program, const std::vector<std::string>& argv,
                          const HiddenProcessOptions& options, std::string& error) {
  if (started()) {
    error = "a child was already started";
    return false;
  }
  ExecPlan plan(program, argv, options.workingDirectory, options.environment);
  Fd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  int fds[2];
  if (devNull.get() < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
    error = reason(program, errno);
    return false;
  }
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  const pid_t parent = ::getpid();
  const bool keepOutput = options.keepOutput;

  pid_t pid = ::fork();
  if (pid < 0) {
    error = reason(program, errno);
    return false;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl; then nobody would kill us later.
    if (::getppid() != parent) _exit(1);
    ::dup2(devNull.get(), STDIN_FILENO);
    if (!keepOutput) {
      ::dup2(devNull.get(), STDOUT_FILENO);
      ::dup2(devNull.get(), STDERR_FILENO);
    }
    execInChild(plan, writeEnd.get());
  }
  writeEnd.reset();
  pid_ = pid;
  int execError = 0;
  if (readAll(readEnd.get(), &execError, sizeof execError)) {
    reap(true);
    pid_ = -1;
    reaped_ = false;
    error = reason(program, execError);
    return false;
  }
  // A descriptor that becomes readable when the child ends lets waitFor sleep in poll; older
  // kernels without it get a short polling loop instead.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return true;
}

bool HiddenProcess::reap(bool block) {
  if (reaped_) return true;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == pid_) {
      reaped_ = true;
      exitCode_ = exitCodeOf(status);
      return true;
    }
    if (r < 0) {
      // Someone else reaped it (a SIGCHLD handler set to ignore): the code is lost.
      reaped_ = true;
      exitCode_ = -1;
      return true;
    }
    return false;
  }
}

std::optional<int> HiddenProcess::waitFor(int timeoutMs) {
  if (!started()) return std::nullopt;
  if (reaped_) return exitCode_;
  if (timeoutMs < 0) {
    reap(true);
    return exitCode_;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (reap(false)) return exitCode_;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return std::nullopt;
    if (pidFd_ >= 0) {
      pollfd p{pidFd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
    }
  }
}

void HiddenProcess::kill() {
  if (started() && !reaped_) ::kill(pid_, SIGKILL);
}

}  // namespace tocata::platform
