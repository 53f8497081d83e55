// On Windows a program runs directly, with its arguments.
#include "system/program_command.h"

#include "system/windows/shell_support.h"

namespace tocata::system {

std::filesystem::path winePrefixOf(const std::filesystem::path&) { return {}; }

std::vector<std::string> programCommand(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> command{windows::pathText(program)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace tocata::system
