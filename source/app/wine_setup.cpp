/*
 * Decides how a setup program runs: natively, or under Wine in a prefix kept inside the
 * installation folder. It also copies the installation's own store values into that prefix.
 * windowsSetupProblem is the gate that runPlatformSetup checks before any prefix is made.
 * runPlatformSetup then prepares the prefix and hands runSetupProgram a SetupHost built from it,
 * with the loader, environment and log folder. Afterwards it either ends everything left running
 * in the prefix (on a stop) or waits for it to go idle.
 */
#include "app/wine_setup.h"

#include "app/install_manifest.h"
#include "app/installation_index.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "platform/windows_program.h"
#include "platform/wine_loader.h"
#include "system/prefix_registry.h"
#include "system/wine_prefix.h"

namespace tocata::app {

namespace fs = std::filesystem;

// The checks run in a fixed order and the first that fails gives the message; a program that is
// not a Windows one gets an empty answer because it runs directly.
std::string windowsSetupProblem(const fs::path& setupProgram, const std::u16string& installDir) {
  const platform::WindowsMachine machine = platform::wineMachineOf(setupProgram);
  if (machine == platform::WindowsMachine::notWindows) return {};
  if (machine == platform::WindowsMachine::other) {
    return "it is a Windows program for a processor other than x86 or x86-64, which Wine does not run here";
  }
  // The 32-bit loader is checked before the general one, so a 32-bit program without it gets the
  // message that names the 32-bit packages.
  if (machine == platform::WindowsMachine::x86 && platform::findWine32Loader().empty()) {
    return "it is a 32-bit Windows program and the 32-bit part of Wine, which runs it, is not installed; install "
           "the package " + std::string(platform::kWine32Packages) + " and run the installer again";
  }
  if (platform::findWineLoaderFor(machine).empty()) {
    return "it is a Windows program and Wine, which runs it, is not installed; install the package \"" +
           std::string(platform::kWinePackage) + "\" and run the installer again";
  }
  // The folder name is judged only once a usable loader is known to exist.
  if (const std::string name = system::windowsNameProblem(installDir); !name.empty()) {
    return "it is a Windows program, which cannot be given the installation folder " +
           platform::utf16ToUtf8(installDir) + " (" + name + "); choose another folder";
  }
  return {};
}

SetupRun runPlatformSetup(const fs::path& setupProgram, const SetupChoices& choices,
                          const std::function<void(int)>& onInstallProgress, const std::atomic<bool>* stop,
                          const std::function<void(bool preparing)>& onPreparingWine) {
  // A native program gets the installation folder unchanged and no host, so it runs without any
  // prefix.
  if (platform::wineMachineOf(setupProgram) == platform::WindowsMachine::notWindows) {
    return runSetupProgram(setupProgram,
                           setupArguments(choices.installDir, choices.createPlatformShortcut, choices.autoRun),
                           onInstallProgress, stop);
  }
  SetupRun run;
  // A problem ends the call before anything is started or prepared, with the problem as the run's
  // error.
  if (const std::string problem = windowsSetupProblem(setupProgram, choices.installDir); !problem.empty()) {
    run.error = problem;
    return run;
  }
  // A 32-bit program runs with the 32-bit loader in the same kind of prefix.
  const system::WinePrefix prefix(platform::findWineLoaderFor(platform::wineMachineOf(setupProgram)),
                                  platform::toFileSystemPath(choices.installDir) / system::kWinePrefixFolder);
  // A prefix that is already ready is reused as it is; only a missing or unready one is prepared.
  if (!prefix.ready()) {
    if (onPreparingWine) onPreparingWine(true);
    {
      const core::TimedPhase timed("preparing Wine in " + platform::pathToNarrow(prefix.folder()));
      // prepare fills run.error; stopped is read from the stop flag, so a failure that happens
      // while a stop is pending is reported as stopped.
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
  // The program receives the Windows form of the folder, not its Linux path.
  run = runSetupProgram(setupProgram,
                        setupArguments(system::windowsPathOf(choices.installDir), choices.createPlatformShortcut,
                                       choices.autoRun),
                        onInstallProgress, stop, &host);
  // After a stop, everything in the prefix is ended. Otherwise, when the program started, the call
  // waits up to 30000 ms for it. A wait that runs out is only logged and does not change the
  // result.
  if (run.stopped) {
    prefix.endAll();
  } else if (run.started && !prefix.waitUntilIdle(30000, stop)) {
    core::sayDetail("programs the setup program started still run in " + platform::pathToNarrow(prefix.folder()));
  }
  return run;
}

std::string copyStoreValuesIntoPrefix(const fs::path& installDir, const std::atomic<bool>* stop) {
  // No prefix means a native installation with nothing to copy, which counts as success.
  const std::optional<system::WinePrefix> found = system::installationPrefix(installDir);
  if (!found) return {};
  const system::WinePrefix& prefix = *found;
  std::string problem;
  const auto manifest = readInstallManifest(installDir, &problem);
  if (!manifest) return "the installation's values are not in its Wine folder: " + problem;
  std::vector<system::PrefixValue> values;
  for (const auto& [key, record] : manifest->outside) {
    // Only store values the manifest marks as the installation's own are copied.
    if (key.kind != OutsideKey::Kind::storeValue || !record.ours) continue;
    // The manifest keeps names in lower case; the store has them as they were first written.
    for (const auto& stored : system::listStore(key.hive)) {
      // Stored keys are compared in lower case with the manifest's key. The installations key is
      // skipped even when the manifest lists it.
      if (core::asciiLower(stored.key) != key.key || core::asciiLower(stored.key) == core::asciiLower(kInstallationsKey)) {
        continue;
      }
      for (const auto& name : stored.names) {
        if (core::asciiLower(name) != key.name) continue;
        // A value that cannot be read is left out silently rather than failing the copy.
        if (auto data = system::readStoreValue(key.hive, stored.key, name)) {
          values.push_back({key.hive, stored.key, name, system::windowsFormOfData(*data)});
        }
      }
    }
  }
  // Whatever was collected is written in one call, and a failure is reported together with the
  // prefix folder.
  if (!system::writePrefixValues(prefix, values, problem, stop)) {
    return "the installation's values are not in its Wine folder " + platform::pathToNarrow(prefix.folder()) + ": " + problem;
  }
  return {};
}

}  // namespace tocata::app
