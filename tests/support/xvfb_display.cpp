/*
 * Starts one Xvfb for the whole test process and points this process's environment at it. Xvfb
 * reports its display number through a pipe it is handed as descriptor 3. The server lives in a
 * function-local static, so the first call starts it and process exit stops it. Failures are
 * reported through XvfbDisplay::error rather than thrown.
 */
#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace tocata::test {
namespace {

class XvfbServer {
 public:
  explicit XvfbServer(std::string screen) : screen_(std::move(screen)) { start(); }
  // Runs at process exit as the static's destructor: SIGTERM, then a blocking wait.
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const XvfbDisplay& result() const { return result_; }

 private:
  void start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      result_.error = "pipe failed";
      return;
    }
    // Named after this process's id so that test binaries running side by side keep separate logs.
    // It receives only Xvfb's standard error.
    const std::string log = (std::filesystem::temp_directory_path() / ("tocata-xvfb-" + std::to_string(getpid()) + ".log")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec on fd 3
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen_.c_str(),
                          "-nolisten", "tcp", "-noreset", nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, an Xvfb that exits without reporting makes read return
    // 0, so the loop below ends instead of blocking.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      result_.error = "Xvfb could not be started (is it installed?)";
      return;
    }
    pid_ = pid;

    // The server writes its display number and a line feed once it accepts connections.
    std::string number;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      // Each byte may take up to 20 s to arrive, and an interrupted poll is retried. A timeout or
      // an error stops with whatever digits have come in.
      const int ready = poll(&p, 1, 20000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c = 0;
      // Example: the bytes '1', '2', '\n' leave number as "12", so the display is ":12".
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
      result_.error = "Xvfb did not report a display (see " + log + ")";
      return;
    }
    result_.display = ":" + number;
    // These settings affect this process and the programs it starts afterwards. Removing
    // WAYLAND_DISPLAY keeps GTK from choosing a Wayland session.
    setenv("DISPLAY", result_.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Settings GTK saves (the file chooser's size and places) stay in the test process.
    setenv("GSETTINGS_BACKEND", "memory", 1);
  }

  std::string screen_;
  pid_t pid_ = -1;
  XvfbDisplay result_;
};

}  // namespace

const XvfbDisplay& ensureXvfbDisplay(const std::string& screen) {
  // The static is built once, and its initialisation is thread-safe. Later calls get the same
  // result whatever screen they pass.
  static XvfbServer server(screen);
  return server.result();
}

}  // namespace tocata::test
