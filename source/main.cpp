// tocata-installer: fixes the build flavour, loads the deployment settings and runs start-up.
#include <cstdio>

#include "app/exit_codes.h"
#include "app/install_man.h"
#include "build_info.h"
#include "core/deployment.h"
#include "core/flavour.h"
#include "platform/environment.h"
#include "platform/process_args.h"
#include "platform/text.h"
#include "startup/unattended_install.h"
#include "startup/unattended_options.h"

using namespace tocata;

int main(int argc, char** argv) {
  platform::useEnvironmentLocale();
  platform::setProcessArguments(argc, argv);
  core::initFlavour(TOCATA_BUILD_FLAVOUR);

  if (auto problem = core::loadDeploymentSettings(platform::executablePath().parent_path())) {
    std::fprintf(stderr, "tocata-installer: %s\n", problem->c_str());
    return app::kExitSettings;
  }

  std::vector<std::string> arguments;
  for (const auto& argument : platform::processArguments()) arguments.push_back(platform::utf16ToUtf8(argument));
  const startup::UnattendedOptionsParse unattended = startup::parseUnattendedOptions(arguments);
  if (!unattended.options) {
    std::fprintf(stderr, "tocata-installer: the command line was rejected: %s\n", unattended.error.c_str());
    return app::kExitCommandLine;
  }

  app::InstallMan& man = app::InstallMan::getInstance();
  if (auto problem = man.launchOptionsError()) {
    std::fprintf(stderr, "tocata-installer: the command line was rejected: %s\n", problem->c_str());
    return app::kExitCommandLine;
  }

  if (unattended.options->silent) {
    startup::UnattendedInstall install(man, *unattended.options);
    return install.run();
  }
  std::fprintf(stderr, "tocata-installer: this build has no window yet; use --silent --dir DIR\n");
  return app::kExitCommandLine;
}
