#include "system/open_with_shell.h"

#include "platform/process_launch.h"
#include "platform/program_path.h"

namespace tocata::system {

int openWithShell(const std::string& url) {
  // A word starting with "-" would be read as one of the opener's options.
  if (url.empty() || url.front() == '-') return 0;
  auto program = platform::findProgramOnPath("xdg-open");
  if (program.empty()) return 0;
  std::string error;
  // One argv element: no shell ever sees the address.
  return platform::launchDetached(program, {"xdg-open", url}, error);
}

}  // namespace tocata::system
