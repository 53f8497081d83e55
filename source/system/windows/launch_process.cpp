// Starting an installed program on Windows: the program itself, in its own folder (where
// Windows programs look for the files beside them).
#include "system/launch_process.h"

#include <vector>

#include "core/messages.h"
#include "platform/process_launch.h"
#include "system/windows/shell_support.h"

namespace tocata::system {

int launchProcess(const std::filesystem::path& exePath, const std::string& arguments) {
  const std::string shown = windows::pathText(exePath);
  std::vector<std::string> argv{shown};
  if (!arguments.empty()) argv.push_back(arguments);
  std::string error;
  const int pid = platform::launchDetached(exePath, argv, error, exePath.parent_path());
  if (pid > 0) {
    core::sayDetail("started " + shown + (arguments.empty() ? "" : " " + arguments));
  } else {
    core::sayProblem("cannot start " + shown + ": " + error);
  }
  return pid;
}

}  // namespace tocata::system
