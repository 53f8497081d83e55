/*
 * Turns a program path and its optional argument into a command through programCommand, starts it
 * detached, and reports the outcome as a detail line or a problem line.
 */
#include "system/launch_process.h"

#include <cstdio>
#include <vector>

#include "core/messages.h"
#include "platform/process_launch.h"
#include "system/program_command.h"
#include "platform/file_path.h"

namespace tocata::system {

int launchProcess(const std::filesystem::path& exePath, const std::string& arguments) {
  // An empty argument text adds no argument at all, rather than one empty argument.
  std::vector<std::string> argv = programCommand(exePath, arguments.empty() ? std::vector<std::string>{}
                                                                             : std::vector<std::string>{arguments});
  std::string error;
  // The first element of the built command is what gets executed.
  int pid = platform::launchDetached(argv.front(), argv, error);
  // Any non-positive id counts as a failure and is reported as one.
  if (pid > 0) {
    core::sayDetail("started " + platform::pathToNarrow(exePath) + (arguments.empty() ? "" : " " + arguments));
  } else {
    core::sayProblem("cannot start " + platform::pathToNarrow(exePath) + ": " + error);
  }
  return pid;
}

}  // namespace tocata::system
