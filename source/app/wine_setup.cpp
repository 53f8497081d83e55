#include "app/wine_setup.h"

#include "core/messages.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "platform/windows_program.h"
#include "platform/wine_loader.h"
#include "system/wine_prefix.h"

namespace tocata::app {

namespace fs = std::filesystem;

std::string windowsSetupProblem(const fs::path& setupProgram, const std::u16string& installDir) {
  if (!platform::isWindowsProgram(setupProgram)) return {};
  if (platform::findWineLoader().empty()) {
    return "it is a Windows program and Wine, which runs it, is not installed; install the package \"" +
           std::string(platform::kWinePackage) + "\" and run the installer again";
  }
  if (const std::string name = system::windowsNameProblem(installDir); !name.empty()) {
    return "it is a Windows program, which cannot be given the installation folder " +
           platform::utf16ToUtf8(installDir) + " (" + name + "); choose another folder";
  }
  return {};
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
  if (const std::string problem = windowsSetupProblem(setupProgram, choices.installDir); !problem.empty()) {
    run.error = problem;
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
