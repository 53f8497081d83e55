#include "app/wine_setup.h"

#include "core/messages.h"
#include "platform/file_path.h"
#include "platform/windows_program.h"
#include "platform/wine_loader.h"
#include "system/wine_prefix.h"

namespace tocata::app {

namespace fs = std::filesystem;

std::string missingWineProblem(const fs::path& setupProgram) {
  if (!platform::isWindowsProgram(setupProgram) || !platform::findWineLoader().empty()) return {};
  return "it is a Windows program and Wine, which runs it, is not installed; install the package \"" +
         std::string(platform::kWinePackage) + "\" and run the installer again";
}

SetupRun runPlatformSetup(const fs::path& setupProgram, const SetupChoices& choices,
                          const std::function<void(int)>& onInstallProgress, const std::atomic<bool>* stop,
                          const std::function<void(bool preparing)>& onPreparingWine) {
  if (!platform::isWindowsProgram(setupProgram)) {
    return runSetupProgram(setupProgram,
                           setupArguments(choices.installDir, choices.createPlatformShortcut, choices.autoRun),
                           onInstallProgress, stop);
  }
  SetupRun run;
  if (const std::string missing = missingWineProblem(setupProgram); !missing.empty()) {
    run.error = missing;
    return run;
  }
  const system::WinePrefix prefix(platform::findWineLoader(),
                                  platform::toFileSystemPath(choices.installDir) / system::kWinePrefixFolder);
  if (!prefix.ready()) {
    if (onPreparingWine) onPreparingWine(true);
    {
      const core::TimedPhase timed("preparing Wine in " + prefix.folder().string());
      if (!prefix.prepare(run.error, stop)) {
        run.stopped = stop != nullptr && stop->load();
        return run;
      }
    }
    if (onPreparingWine) onPreparingWine(false);
  }
  SetupHost host;
  host.loader = prefix.loader();
  host.environment = prefix.environment();
  host.logFolder = prefix.temporaryFolder();
  run = runSetupProgram(setupProgram,
                        setupArguments(system::windowsPathOf(choices.installDir), choices.createPlatformShortcut,
                                       choices.autoRun),
                        onInstallProgress, stop, &host);
  if (run.stopped) {
    prefix.endAll();
  } else if (run.started && !prefix.waitUntilIdle(30000, stop)) {
    core::sayDetail("programs the setup program started still run in " + prefix.folder().string());
  }
  return run;
}

}  // namespace tocata::app
