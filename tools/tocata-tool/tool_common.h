#pragma once
// Shared plumbing of tocata-tool's subcommands: registration, the --flavour switch and start-up.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tocata::app {
class InstallMan;
}

namespace tocata::tool {

// A subcommand gets the words after its name; it prints JSON on stdout, errors on stderr, and
// returns the exit code.
struct Command {
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>& args);
};

struct RegisterCommand {
  explicit RegisterCommand(Command command);
};

const std::vector<Command>& commands();

// Takes "--flavour NAME" or "--flavour=NAME" out of `args`; empty when absent. Returns false
// (after printing why) when the switch has no value.
bool takeFlavour(std::vector<std::string>& args, std::string& flavour);

// Takes "NAME VALUE" or "NAME=VALUE" out of `args`. Returns false (after printing why) when the
// switch has no value.
bool takeValue(std::vector<std::string>& args, const std::string& name, std::optional<std::string>& value);

// Takes a flag switch out of `args`; true when it was there.
bool takeFlag(std::vector<std::string>& args, const std::string& name);

// Splits at "--": the words before stay in `args`, the words after are returned.
std::vector<std::string> takeAfterDoubleDash(std::vector<std::string>& args);

// Locale, flavour (the build's when empty) and deployment settings. Returns 0, or the exit
// code to end with after printing the problem.
int startTool(const std::string& flavour);

// For commands of the form "COMMAND [--flavour NAME] -- ARGS...": starts the tool with the
// flavour and builds a controller whose command line is ARGS, as the installer would see it.
// Returns 0, or the exit code to end with after printing the problem (a rejected command line
// ends with 2).
int controllerForInstallerArguments(const char* command, const std::vector<std::string>& input,
                                    std::unique_ptr<app::InstallMan>& man);

}  // namespace tocata::tool
