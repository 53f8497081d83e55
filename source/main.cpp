// tocata-installer: fixes the build flavour, loads the deployment settings and runs start-up.
// Built twice: "tocata-installer" without the window (the unattended install, uninstall, help,
// version; for the window it hands over to its sibling) and "tocata-installer-window" with it.
#include <cstdio>
#include <filesystem>

#include "analytics/installer_analytics.h"
#include "app/exit_codes.h"
#include "app/install_man.h"
#include "build_info.h"
#include "core/deployment.h"
#include "core/flavour.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "net/curl_global.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_path.h"
#include "platform/process_args.h"
#include "platform/text.h"
#if TOCATA_WITH_WINDOW
#include "startup/main_window.h"
#else
#include "platform/process_launch.h"
#endif
#include "startup/unattended_install.h"
#include "startup/unattended_options.h"
#include "startup/unattended_uninstall.h"

using namespace tocata;

namespace {

// The executable's folder becomes the working directory. The running image's own path is used
// first, so a program started through PATH (argument 0 without a folder) still finds the helpers
// beside it; then the folder of argument 0. A failure is harmless: the helpers are then looked
// for where we are.
void useExecutableFolder(const std::vector<std::string>& arguments) {
  std::filesystem::path folder = platform::executablePath().parent_path();
  if (folder.empty() && !arguments.empty()) folder = platform::narrowToPath(arguments.front()).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
}

// The window run goes on without the words it does not know (launchers add their own); when
// no window comes, they are named, since one of them may be what the user meant to ask for.
void sayIgnoredWords(const startup::UnattendedOptions& options) {
  if (options.ignored.empty()) return;
  std::string words;
  for (const auto& word : options.ignored) words += (words.empty() ? "'" : ", '") + core::escapeControlChars(word) + "'";
  std::fprintf(stderr, "tocata-installer: the window run ignored what it does not know: %s (see --help)\n",
               words.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  net::initCurlForProcess();
  platform::useEnvironmentLocale();
  platform::setProcessArguments(argc, argv);
  core::initFlavour(TOCATA_BUILD_FLAVOUR);

  std::vector<std::string> arguments;
  for (const auto& argument : platform::processArguments()) arguments.push_back(platform::utf16ToUtf8(argument));
  const startup::UnattendedOptionsParse unattended = startup::parseUnattendedOptions(arguments);
  if (!unattended.options) {
    std::fprintf(stderr, "tocata-installer: the command line was rejected: %s\n", unattended.error.c_str());
    return app::kExitCommandLine;
  }

  startup::UnattendedOptions options = *unattended.options;
  // An unattended install stops cleanly on SIGINT, SIGTERM and SIGHUP from its very start, so
  // its exit status always tells whether it finished.
  if (options.silent && !options.uninstall) platform::catchInterrupts();
  core::setMessageSettings("tocata-installer", options.quiet     ? core::Verbosity::quiet
                                               : options.verbose ? core::Verbosity::verbose
                                                                 : core::Verbosity::normal);
  if (options.help) {
    std::fputs(startup::usageText().c_str(), stdout);
    return app::kExitOk;
  }
  if (options.version) {
    std::printf("tocata-installer %s (%s)\n", TOCATA_BUILD_VERSION, TOCATA_BUILD_FLAVOUR);
    return app::kExitOk;
  }
#if !TOCATA_WITH_WINDOW
  // The window lives in a program of its own beside this one, so a run without it never loads
  // the window's libraries (WebKitGTK and GTK, some 40 MB that would stay resident all along).
  if (!options.silent && !options.uninstall) {
    auto window = platform::executablePath().parent_path() / "tocata-installer-window";
    window.replace_extension(platform::executablePath().extension());
    std::error_code ec;
    if (!std::filesystem::exists(window, ec)) {
      // The Windows programs are built without the window.
      std::fprintf(stderr, "tocata-installer: the window is not part of this installation (%s is not there); "
                           "install with --silent (see --help)\n", platform::pathToNarrow(window).c_str());
    } else {
      const std::string problem = platform::replaceProcess(window, std::vector<std::string>(argv, argv + argc));
      std::fprintf(stderr, "tocata-installer: the window cannot be shown: %s\n", problem.c_str());
    }
    sayIgnoredWords(options);
    return app::kExitNoDisplay;
  }
#endif
  // The folder is the user's, relative to where they ran the program; then, as at every start,
  // the program's own folder becomes the working directory so the download helpers beside it
  // are found when the controller builds its first engine.
  if (!options.dir.empty()) {
    // The text (UTF-8 here) becomes a path through the one conversion every path takes.
    std::error_code ec;
    const auto asked = platform::toFileSystemPath(platform::utf8ToUtf16(options.dir));
    options.dir = platform::utf16ToUtf8(platform::fromFileSystemPath(std::filesystem::absolute(asked, ec)));
  }
  // The jobs without a window write their progress and problems to standard error, which may
  // be a pipe whose reader has gone (`2>&1 | head -1`) or a closed terminal: a failed write is
  // only that, never the end of an installation half-way.
  if (options.silent || options.uninstall) platform::ignoreBrokenPipes();
  // Removing needs neither the release service nor analytics.
  if (options.uninstall) return startup::runUninstall(options.dir, options.purge);
  if (auto problem = core::loadDeploymentSettings(platform::executablePath().parent_path())) {
    std::fprintf(stderr, "tocata-installer: %s\n", problem->c_str());
    return app::kExitSettings;
  }
  useExecutableFolder(arguments);

  app::InstallMan& man = app::InstallMan::getInstance();
  if (auto problem = man.launchOptionsError()) {
    std::fprintf(stderr, "tocata-installer: the command line was rejected: %s\n", problem->c_str());
    return app::kExitCommandLine;
  }

  if (options.silent) {
    int code = 0;
    {
      startup::UnattendedInstall install(man, options);
      code = install.run();
    }
    man.shutdown();
    // The analytics session opened with the first configuration request ends with the run.
    analytics::exit();
    return code;
  }
#if TOCATA_WITH_WINDOW
  startup::WindowOptions window;
  window.automation = options.automation;
  window.version = TOCATA_BUILD_VERSION;
  // The window's run ends the controller itself, after the window stopped listening.
  const int code = startup::runMainWindow(man, window);
  if (code == app::kExitNoDisplay) sayIgnoredWords(options);
  analytics::exit();
  return code;
#else
  return app::kExitNoDisplay;  // not reached: the window's program took over above
#endif
}
