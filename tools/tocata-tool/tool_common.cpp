/*
 * Keeps the command registry that RegisterCommand objects fill during static initialisation, the
 * helpers that pull switches out of a subcommand's words, and start-up. The switch helpers edit
 * the vector in place and stop at "--", which leaves installer arguments alone.
 * controllerForInstallerArguments chains them: split at "--", take --flavour, refuse leftovers,
 * run startTool, then build the controller and check its command line.
 */
#include "tool_common.h"

#include <cstdio>

#include "app/exit_codes.h"
#include "app/install_man.h"
#include "core/deployment.h"
#include "core/flavour.h"
#include "platform/environment.h"
#include "platform/text.h"

#ifndef TOCATA_TOOL_DEFAULT_FLAVOUR
#define TOCATA_TOOL_DEFAULT_FLAVOUR "qx"
#endif

namespace tocata::tool {
namespace {

// A function-local static is built on first use, so registrations from other files work whatever
// their initialisation order.
std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

}  // namespace

RegisterCommand::RegisterCommand(Command command) { registry().push_back(command); }

const std::vector<Command>& commands() { return registry(); }

// Only the first occurrence is taken; when the switch is absent, value is untouched and the result
// is true. Example: {"f","--expect","AB"} leaves {"f"} with value "AB".
bool takeValue(std::vector<std::string>& args, const std::string& name, std::optional<std::string>& value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == name) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "tocata-tool: %s needs a value\n", name.c_str());
        return false;
      }
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
    // A prefix test, so "--expect=" gives an empty value.
    if (args[i].rfind(name + "=", 0) == 0) {
      value = args[i].substr(name.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return true;
}

bool takeFlavour(std::vector<std::string>& args, std::string& flavour) {
  std::optional<std::string> value;
  if (!takeValue(args, "--flavour", value)) return false;
  flavour = value.value_or("");
  return true;
}

bool takeFlag(std::vector<std::string>& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

// Only the first "--" splits; any later ones stay in the returned words. Without one, args is
// unchanged and the result is empty.
std::vector<std::string> takeAfterDoubleDash(std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      std::vector<std::string> after(args.begin() + static_cast<long>(i) + 1, args.end());
      args.resize(i);
      return after;
    }
  }
  return {};
}

int startTool(const std::string& flavour) {
  platform::useEnvironmentLocale();
  core::initFlavour(flavour.empty() ? TOCATA_TOOL_DEFAULT_FLAVOUR : flavour);
  // Settings are read relative to the executable's directory, and any problem text ends the run.
  if (auto problem = core::loadDeploymentSettings(platform::executablePath().parent_path())) {
    std::fprintf(stderr, "tocata-tool: %s\n", problem->c_str());
    return app::kExitSettings;
  }
  return 0;
}

int controllerForInstallerArguments(const char* command, const std::vector<std::string>& input,
                                    std::unique_ptr<app::InstallMan>& man) {
  std::vector<std::string> args = input;
  // Splitting comes first so that switches after "--" go to the installer instead of being taken
  // here.
  const std::vector<std::string> installerArgs = takeAfterDoubleDash(args);
  std::string flavourName;
  if (!takeFlavour(args, flavourName)) return app::kExitCommandLine;
  if (!args.empty()) {
    std::fprintf(stderr, "tocata-tool %s: unexpected '%s' (installer arguments go after --)\n", command,
                 args.front().c_str());
    return app::kExitCommandLine;
  }
  if (int rc = startTool(flavourName)) return rc;
  // Index 0 is the program name, so ARGS sit where the installer's own arguments would.
  std::vector<std::u16string> argv{u"tocata-installer"};
  for (const auto& a : installerArgs) argv.push_back(platform::utf8ToUtf16(a));
  man = std::make_unique<app::InstallMan>([argv] { return argv; });
  // man is already set when this fails, so callers must check the return code before using it.
  if (auto problem = man->launchOptionsError()) {
    std::fprintf(stderr, "tocata-tool %s: the command line was rejected: %s\n", command, problem->c_str());
    return app::kExitCommandLine;
  }
  return 0;
}

}  // namespace tocata::tool
