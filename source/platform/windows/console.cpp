#include "platform/console.h"

#include <windows.h>

#include <atomic>

#include "platform/environment.h"

// Windows has no signals: Ctrl-C, Ctrl-Break, the console window closed, the user logging off
// and the system shutting down reach a console program through its console control handler,
// which runs on a thread of its own. They raise the flag under the names the Linux side uses
// for the same events (SIGINT, SIGTERM, SIGHUP). A closed console, log-off and shutdown end
// the process once the handler returns, so the handler never returns from those: the program
// stops on its own, or the system ends it after its grace time (5 s for a closed console).
namespace tocata::platform {
namespace {

std::atomic<int> gInterrupt{0};  // 0, or 1 SIGINT, 2 SIGTERM, 3 SIGHUP

BOOL WINAPI onControl(DWORD event) {
  int kind = 0;
  switch (event) {
    case CTRL_C_EVENT:
      kind = 1;
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      kind = 2;
      break;
    case CTRL_CLOSE_EVENT:
      kind = 3;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  gInterrupt.compare_exchange_strong(none, kind);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

bool stderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool terminalIsDumb() {
  // A Windows console takes control sequences once asked to; anything that is no console
  // (a pipe, a file) knows none. TERM says so where a terminal program sets it.
  if (const auto term = environmentVariable("TERM"); term && !term->empty()) return *term == "dumb";
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(error, &mode)) return true;
  return !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
         !::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

void catchInterrupts() { ::SetConsoleCtrlHandler(&onControl, TRUE); }

bool interruptRequested() { return gInterrupt.load() != 0; }

std::string interruptName() {
  switch (gInterrupt.load()) {
    case 1:
      return "SIGINT";
    case 2:
      return "SIGTERM";
    case 3:
      return "SIGHUP";
    default:
      return {};
  }
}

// A write to a pipe whose reader has gone fails as that write on Windows already.
void ignoreBrokenPipes() {}

}  // namespace tocata::platform
