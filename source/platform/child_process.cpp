#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/child_exec.h"

namespace tocata::platform {
namespace {

using child_exec::cannotRun;
using child_exec::ExecPlan;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Opens a pseudo-terminal pair: master (close-on-exec, read by us) and slave (the child's
// output). Returns false when the system has none to give.
bool openTerminal(int& master, int& slave, const ChildOptions& options) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    closeFd(master);
    return false;
  }
  slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    closeFd(master);
    return false;
  }
  termios mode{};
  if (::tcgetattr(slave, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
  }
  winsize size{};
  size.ws_col = options.terminalColumns;
  size.ws_row = options.terminalRows;
  ::ioctl(slave, TIOCSWINSZ, &size);
  return true;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (started() && !reaped_) {
    kill();
    reap(true);
  }
  closeFd(pidFd_);
  closeFd(outputFd_);
}

bool ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& argv,
                         const ChildOptions& options, std::string& error) {
  if (started()) {
    error = "a child was already started";
    return false;
  }
  const ExecPlan plan(program, argv, options.workingDirectory, options.environment);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    error = cannotRun(program, errno);
    return false;
  }
  const bool terminal = options.output == ChildOutput::pseudoTerminal;
  int readEnd = -1;
  int writeEnd = -1;
  if (terminal) {
    if (!openTerminal(readEnd, writeEnd, options)) {
      error = std::string("no pseudo-terminal: ") + std::strerror(errno);
      ::close(devNull);
      return false;
    }
  } else if (options.output == ChildOutput::pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("no pipe: ") + std::strerror(errno);
      ::close(devNull);
      return false;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  // The child writes errno here when it cannot become the program; a successful exec closes it
  // (close-on-exec).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    ::close(devNull);
    closeFd(readEnd);
    closeFd(writeEnd);
    return false;
  }
  const pid_t parent = ::getpid();
  const bool ownSession = options.ownSession || terminal;
  // Where standard output and error go; -1 leaves this process's own.
  const int outputTo = writeEnd >= 0 ? writeEnd : options.output == ChildOutput::discarded ? devNull : -1;

  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork failed: ") + std::strerror(errno);
    ::close(devNull);
    closeFd(readEnd);
    closeFd(writeEnd);
    closeFd(report[0]);
    closeFd(report[1]);
    return false;
  }
  if (pid == 0) {
    // From here on only async-signal-safe calls: everything else was prepared before fork.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above took hold
    if (ownSession) ::setsid();
    if (terminal) ::ioctl(writeEnd, TIOCSCTTY, 0);
    ::dup2(devNull, STDIN_FILENO);
    if (outputTo >= 0) {
      ::dup2(outputTo, STDOUT_FILENO);
      ::dup2(outputTo, STDERR_FILENO);
    }
    child_exec::execInChild(plan, report[1]);
  }

  ::close(devNull);
  closeFd(writeEnd);
  closeFd(report[1]);
  int execError = 0;
  const bool failed = child_exec::readAll(report[0], &execError, sizeof execError);
  closeFd(report[0]);
  pid_ = pid;
  ownGroup_ = ownSession;
  reaped_ = false;
  exitCode_ = -1;
  if (failed) {
    reap(true);
    pid_ = -1;
    reaped_ = false;
    closeFd(readEnd);
    error = cannotRun(program, execError);
    return false;
  }
  outputFd_ = readEnd;
  // A descriptor that becomes readable when the child ends lets waitFor sleep in poll; older
  // kernels without it get a short polling loop instead.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return true;
}

ChildProcess::ReadResult ChildProcess::read(char* buffer, std::size_t capacity, std::size_t& got,
                                            int timeoutMs) {
  got = 0;
  if (outputFd_ < 0) return ReadResult::end;
  pollfd p{outputFd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ReadResult::timeout;
  if (ready < 0) return ReadResult::end;
  ssize_t n;
  do {
    n = ::read(outputFd_, buffer, capacity);
  } while (n < 0 && errno == EINTR);
  // A pseudo-terminal reports EIO once the child's side is closed: the same as end of file.
  if (n <= 0) return ReadResult::end;
  got = static_cast<std::size_t>(n);
  return ReadResult::data;
}

bool ChildProcess::reap(bool block) {
  if (reaped_) return true;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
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

std::optional<int> ChildProcess::waitFor(int timeoutMs) {
  if (!started()) return std::nullopt;
  if (reaped_) return exitCode_;
  if (timeoutMs < 0) {
    reap(true);
    return exitCode_;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (reap(false)) return exitCode_;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    if (pidFd_ >= 0) {
      pollfd p{pidFd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
    }
  }
}

int ChildProcess::wait() {
  if (!started()) return -1;
  reap(true);
  closeFd(outputFd_);
  return exitCode_;
}

void ChildProcess::kill() {
  if (!started() || reaped_) return;
  // Until it is reaped the child's id (and so its group's) cannot belong to anyone else.
  if (ownGroup_) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // also when it had not yet made its own group
}

bool ChildProcess::ended(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie: its id stays its own until reap() collects it.
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid_) return true;
    if (r < 0 && errno != EINTR) {
      // Someone else collected it (a SIGCHLD handler set to ignore): its id may be anyone's
      // now, so nothing more is sent to it and the code is lost, as in reap().
      reaped_ = true;
      exitCode_ = -1;
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (pidFd_ >= 0) {
      pollfd p{pidFd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
    }
  }
}

int ChildProcess::terminate(int graceMs) {
  if (!started()) return -1;
  if (!reaped_) {
    if (ownGroup_) ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    ended(graceMs);
    // The child is not reaped yet, so its id (and its group's) still names it: whatever of the
    // group did not end on the request, or anything it started there since, is killed now.
    kill();
    reap(true);
  }
  return exitCode_;
}

}  // namespace tocata::platform
