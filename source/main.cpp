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

using namespace tocata;

int main(int argc, char** argv) {
  platform::useEnvironmentLocale();
  platform::setProcessArguments(argc, argv);
  core::initFlavour(TOCATA_BUILD_FLAVOUR);

  if (auto problem = core::loadDeploymentSettings(platform::executablePath().parent_path())) {
    std::fprintf(stderr, "tocata-installer: %s\n", problem->c_str());
    return app::kExitSettings;
  }

  app::InstallMan& man = app::InstallMan::getInstance();
  if (auto problem = man.launchOptionsError()) {
    std::fprintf(stderr, "tocata-installer: the command line was rejected: %s\n", problem->c_str());
    return app::kExitCommandLine;
  }

  std::printf("tocata-installer %s (%s): platform document %s\n", TOCATA_BUILD_VERSION, TOCATA_BUILD_FLAVOUR,
              man.getConfigUrl(true, false).c_str());
  std::puts("The window and the unattended install are not part of this build yet.");
  return app::kExitOk;
}
