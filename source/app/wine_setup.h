#pragma once
// The platform's setup program, whichever kind it is: on Linux a Windows program (known by its
// content) runs through Wine in the installation's own prefix; anything else (and every program
// on Windows) runs directly as it is.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "app/setup_runner.h"

namespace tocata::app {

// What the setup program is told besides the installation folder.
struct SetupChoices {
  std::u16string installDir;  // the installation folder, an absolute Linux path
  bool createPlatformShortcut = false;
  bool autoRun = false;
};

// Why `setupProgram` cannot install into `installDir` on this machine, in one line: it is a
// Windows program and Wine is not installed, or a 32-bit one and Wine's 32-bit part is not (the
// line names the package to install), or one for another processor, or the
// folder has a name on its way that a Windows program cannot be given (system::
// windowsNameProblem). Empty when it can run.
std::string windowsSetupProblem(const std::filesystem::path& setupProgram, const std::u16string& installDir);

// Runs the setup program with setupArguments() and reads its end as runSetupProgram does. A
// Windows program gets Wine's loader for its processor (the 32-bit one for a 32-bit program) and the installation's prefix (`installDir`/.tocata-wine,
// made first when it is not ready: `onPreparingWine` is told true before that begins and false
// once the prefix is ready), and the
// folder as the Windows path that names it (Z:\...); its progress is read from the prefix's
// temporary folder. After it ends, what it left running in the prefix is waited for (at most
// 30 s) so the registry it wrote is in the prefix's files; a stop ends all of it.
SetupRun runPlatformSetup(const std::filesystem::path& setupProgram, const SetupChoices& choices,
                          const std::function<void(int)>& onInstallProgress, const std::atomic<bool>* stop,
                          const std::function<void(bool preparing)>& onPreparingWine);

// The store values this installation wrote (those its manifest lists as its own, the
// installations list aside, which is the installer's alone), in the form a Windows program reads
// them (system::windowsFormOfData), set in the registry of the installation's prefix when it
// has a ready one (system::writePrefixValues), so the platform running under Wine finds them.
// The uninstall takes them away with the prefix. Empty when that was done or there was nothing
// to do; otherwise why not, in one line.
std::string copyStoreValuesIntoPrefix(const std::filesystem::path& installDir, const std::atomic<bool>* stop);

}  // namespace tocata::app
