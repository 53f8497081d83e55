/*
 * Picks the program to start from the installation folder according to the flavour. For the
 * flavours outside the first two branches, it also records the start-at-logon choice in the store
 * and, when there is one, in the installation's Wine prefix, and it can make a desktop launcher.
 * In every flavour the deep link, converted from UTF-16 to UTF-8, is the one argument of the
 * started program. A step that fails before the start is only recorded in the result; the program
 * is started regardless.
 */
#include "system/launch_platform.h"

#include <system_error>

#include "core/flavour.h"
#include "platform/text.h"
#include "system/create_shortcut.h"
#include "system/icon_theme.h"
#include "system/launch_process.h"
#include "system/path_text.h"
#include "system/prefix_registry.h"
#include "system/registry_store.h"
#include "system/run_value.h"
#include "platform/file_path.h"

namespace tocata::system {

LaunchPlatformResult lanuchPlatform(const LaunchPlatformInput& input, bool autoRun, bool createLnk,
                                    const std::string& name) {
  const std::string link = platform::utf16ToUtf8(input.deepLink);
  LaunchPlatformResult result;
  if (core::isQx()) {
    result.program = input.platformDir / "Platform.exe";
  } else if (core::isQ9()) {
    result.program = input.platformDir / "Games" / "1.0" / "game" / "Editor.exe";
  } else {
    const auto first = input.platformDir / "Launcher.exe";
    std::string runCommand = utf8Of(first);
    // With a map id the stored command quotes the path and appends the link, as in
    // "\"<dir>\Launcher.exe\" <link>". Without one it is the bare path, unquoted.
    if (!input.mapId.empty()) runCommand = "\"" + utf8Of(first) + "\" " + link;
    std::error_code ec;
    const bool firstExists = std::filesystem::exists(first, ec);
    // exists with an error_code gives false on an error, so an unreadable folder also leads to
    // game/launcher.exe.
    result.program = firstExists ? first : input.platformDir / "game" / "launcher.exe";

    // An explicit name wins; otherwise the value name follows which launcher was found.
    const std::string valueName = !name.empty() ? name : firstExists ? "Tocata Platform" : "Tocata Editor";
    if (autoRun) {
      // The stored command keeps naming Launcher.exe, as readers of that value expect; the
      // autostart entry runs the launcher that is really there, or it would start nothing.
      std::vector<std::string> command{utf8Of(result.program)};
      if (!input.mapId.empty()) command.push_back(link);
      setRunValue(RunKey::platform, valueName, runCommand, command);
    } else {
      deleteRunValue(RunKey::platform, valueName);
    }
    // The prefix gets the same value name and command as the store, in Windows form, with !autoRun
    // passed along, so turning autostart off removes it there as well.
    if (const auto prefix = installationPrefix(input.platformDir)) {
      const PrefixValue value{Hive::localMachine, runKeyPath(RunKey::platform), valueName,
                              windowsFormOfData(runCommand), !autoRun};
      std::string problem;
      // A failure is only recorded in prefixProblem; the launch still goes ahead.
      if (!writePrefixValues(*prefix, {value}, problem)) {
        result.prefixProblem = "the start-at-logon choice is not in the Wine folder " + platform::pathToNarrow(prefix->folder()) +
                               ": " + problem;
      }
    }
    if (createLnk) {
      // An empty name is refused; it needs no icon.
      const std::string icon = name.empty() ? std::string() : installPlatformIcon().name;
      result.launcher = createShortcut(result.program, allUsersDesktop() / pathFromUtf8(name + ".lnk"), "", {}, icon);
    }
  }
  // The link is passed even when mapId is empty, unlike the stored command, which adds it only
  // with a map id.
  result.processId = launchProcess(result.program, link);
  return result;
}

}  // namespace tocata::system
