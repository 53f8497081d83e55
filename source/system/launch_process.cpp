#include "system/launch_process.h"

#include <cstdio>
#include <vector>

#include "platform/process_launch.h"

namespace tocata::system {

int launchProcess(const std::filesystem::path& exePath, const std::string& arguments) {
  std::vector<std::string> argv{exePath.string()};
  if (!arguments.empty()) argv.push_back(arguments);
  std::string error;
  int pid = platform::launchDetached(exePath, argv, error);
  if (pid > 0) {
    std::printf("[          ] Successfully launched child process\n");
  } else {
    std::printf("Launch failed (%s).\n", error.c_str());
  }
  std::fflush(stdout);
  return pid;
}

}  // namespace tocata::system
