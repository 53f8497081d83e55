#include "system/open_with_shell.h"

#include "platform/process_launch.h"
#include "platform/program_path.h"

namespace tocata::system {

int openWithShell(const std::string& url) {
  if (url.empty()) return 0;
  auto program = platform::findProgramOnPath("xdg-open");
  if (program.empty()) return 0;
  std::string error;
  // One argv element: no shell ever sees the address.
  return platform::launchDetached(program, {"xdg-open", url}, error);
}

}  // namespace tocata::system
