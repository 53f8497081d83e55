#include "system/launch_process.h"

#include <cstdio>
#include <vector>

#include "core/messages.h"
#include "platform/process_launch.h"

namespace tocata::system {

int launchProcess(const std::filesystem::path& exePath, const std::string& arguments) {
  std::vector<std::string> argv{exePath.string()};
  if (!arguments.empty()) argv.push_back(arguments);
  std::string error;
  int pid = platform::launchDetached(exePath, argv, error);
  if (pid > 0) {
    core::sayDetail("started " + exePath.string() + (arguments.empty() ? "" : " " + arguments));
  } else {
    core::sayProblem("cannot start " + exePath.string() + ": " + error);
  }
  return pid;
}

}  // namespace tocata::system
