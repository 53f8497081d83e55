#pragma once
// "lanuchPlatform": starting the installed platform on the chosen game once the install is
// done, with the start-at-logon entry and desktop launcher of the flavours that set them here.
#include <filesystem>
#include <optional>
#include <string>

#include "system/create_shortcut.h"

namespace tocata::system {

struct LaunchPlatformInput {
  std::filesystem::path platformDir;
  std::u16string mapId;
  std::u16string deepLink;
};

struct LaunchPlatformResult {
  std::filesystem::path program;  // what was started (or tried)
  int processId = 0;              // 0 when it could not be started
  // Where the launcher went, when one was asked for (createLnk in the flavours that write one
  // here); describeLauncherPlaces gives the line to show.
  std::optional<LauncherPlaces> launcher;
  // Why the start-at-logon value is not in the installation's Wine prefix, where the launcher
  // running under Wine reads it; empty when it is, or when there is no prefix.
  std::string prefixProblem;
};

// "qx": Platform.exe with the deep link. "q9"/"q9na": Games/1.0/game/Editor.exe. Other
// flavours: Launcher.exe (game/launcher.exe when it is missing), after setting or deleting its
// start-at-logon value ("name", else "Tocata Platform", or "Tocata Editor" with the fallback)
// and, with createLnk, a launcher "name" with the platform's icon (desktop and application
// menu, see createShortcut; an empty name is refused). When the installation has a Wine prefix,
// the start-at-logon value is set (or removed) in its registry as well, before the launcher
// starts, so the launcher running under Wine reads what was chosen. The script always gets true;
// the result is for the caller's own use.
LaunchPlatformResult lanuchPlatform(const LaunchPlatformInput& input, bool autoRun, bool createLnk,
                                    const std::string& name);

}  // namespace tocata::system
