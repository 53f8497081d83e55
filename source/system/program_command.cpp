#include "system/program_command.h"

#include <system_error>

#include "platform/windows_program.h"
#include "platform/wine_loader.h"
#include "system/wine_prefix.h"
#include "platform/file_path.h"

namespace tocata::system {

namespace fs = std::filesystem;

fs::path winePrefixOf(const fs::path& program) {
  if (!program.is_absolute()) return {};
  for (fs::path folder = program.parent_path();; folder = folder.parent_path()) {
    // The loader plays no part in whether the prefix is ready.
    const WinePrefix prefix({}, folder / kWinePrefixFolder);
    if (prefix.ready()) return prefix.folder();
    if (folder == folder.root_path() || folder.empty()) return {};
  }
}

std::vector<std::string> programCommand(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{platform::pathToNarrow(program)};
  if (const auto machine = platform::wineMachineOf(program); machine != platform::WindowsMachine::notWindows) {
    const fs::path prefixFolder = winePrefixOf(program);
    const fs::path loader = platform::findWineLoaderFor(machine);
    // GNU env reads every argument with "=" before the program as a variable: a loader whose
    // path holds one could not be named after them, so such a program keeps its plain command.
    if (!prefixFolder.empty() && !loader.empty() && platform::pathToNarrow(loader).find('=') == std::string::npos) {
      command = {"/usr/bin/env"};
      for (auto& entry : WinePrefix(loader, prefixFolder).environment()) command.push_back(std::move(entry));
      command.push_back(platform::pathToNarrow(loader));
      command.push_back(platform::pathToNarrow(program));
    }
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace tocata::system
