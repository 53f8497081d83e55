#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tocata::platform {
namespace {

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

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill();
    wait();
  }
  closeFd(outputFd_);
}

bool ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& argv,
                         const ChildOptions& options, std::string& error) {
  if (pid_ > 0) {
    error = "a child was already started";
    return false;
  }
  int readEnd = -1;
  int writeEnd = -1;
  if (options.pseudoTerminal) {
    if (!openTerminal(readEnd, writeEnd, options)) {
      error = std::string("no pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
  } else {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("no pipe: ") + std::strerror(errno);
      return false;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  // The child writes errno here when exec fails; a successful exec closes it (close-on-exec).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    closeFd(readEnd);
    closeFd(writeEnd);
    return false;
  }

  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  const std::string programPath = program.string();
  const std::string workDir = options.workingDirectory.string();
  std::vector<std::string> args = argv;
  std::vector<char*> argPointers;
  for (auto& a : args) argPointers.push_back(a.data());
  argPointers.push_back(nullptr);
  const pid_t parent = ::getpid();
  const bool terminal = options.pseudoTerminal;

  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork failed: ") + std::strerror(errno);
    closeFd(readEnd);
    closeFd(writeEnd);
    closeFd(report[0]);
    closeFd(report[1]);
    return false;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above took hold
    ::setsid();
    if (terminal) ::ioctl(writeEnd, TIOCSCTTY, 0);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) ::dup2(devNull, 0);
    ::dup2(writeEnd, 1);
    ::dup2(writeEnd, 2);
    int err = 0;
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) err = errno;
    if (err == 0) {
      ::execve(programPath.c_str(), argPointers.data(), environ);
      err = errno;
    }
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;  // nothing more can be done in a child that failed to exec
    ::_exit(127);
  }

  closeFd(writeEnd);
  closeFd(report[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  closeFd(report[0]);
  pid_ = pid;
  outputFd_ = readEnd;
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    error = "cannot run " + programPath + ": " + std::strerror(childErr);
    wait();
    pid_ = -1;
    return false;
  }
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

void ChildProcess::kill() {
  if (pid_ > 0 && !reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it had not yet made its own group
  }
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    if (r == pid_) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
  }
  closeFd(outputFd_);
  return exitCode_;
}

}  // namespace tocata::platform
