#include "platform/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tocata::platform {
namespace {

// The first stop signal's number; 0 while none came.
std::atomic<int> gInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

void onInterrupt(int signal) {
  int none = 0;
  gInterrupt.compare_exchange_strong(none, signal);
}

}  // namespace

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool terminalIsDumb() {
  const char* term = std::getenv("TERM");
  return term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0;
}

int terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &onInterrupt;
  // A read or write the signal breaks into is resumed rather than failed with EINTR, so a stop
  // never turns into a spurious write error on the way out.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool interruptRequested() { return gInterrupt.load() != 0; }

std::string interruptName() {
  switch (gInterrupt.load()) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return {};
  }
}

void ignoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace tocata::platform
