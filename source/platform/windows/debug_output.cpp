#include "platform/debug_output.h"

#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {

bool debugOutputEnabled() {
  static const bool enabled = environmentVariable("TOCATA_DEBUG").value_or("") == "1";
  return enabled;
}

void debugOutput(std::string_view text) {
  if (!debugOutputEnabled()) return;
  std::string line(text);
  line.push_back('\n');
  // The debugger's view (DebugView, a debugger attached) and standard error, each in one call
  // so lines from several threads do not interleave. A line that cannot be written is dropped:
  // there is nowhere else to report it.
  ::OutputDebugStringW(windows::wide(line).c_str());
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace tocata::platform
