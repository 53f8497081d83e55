#pragma once
// The launcher that opens the platform on the game the installer was started for, with the
// game's own icon.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "system/create_shortcut.h"

namespace tocata::system {

struct GameShortcutInput {
  std::filesystem::path dir;  // the installed platform's folder
  std::u16string mapId;
  std::u16string downloadName;
  std::string mapIconUrl;  // UTF-8; empty for no icon
  std::u16string deepLink;
  // Set when the installation is stopped: the icon's download then ends at once.
  const std::atomic<bool>* stop = nullptr;
};

// A game identifier fit to stand in a file name as it is: 1 to 64 ASCII letters, digits, "-"
// or "_". No separator and no ".", so it can never leave its folder, climb out with "..", or
// name a hidden file; "-" and "_" are kept because identifiers made of words or UUIDs use them
// and neither has a meaning of its own in a path, a desktop entry or a deep link.
bool isPlainName(std::string_view name);

// Where the game's picture is downloaded to: dir/temp/ico/<mapId>.png, or an empty path when
// mapId is not a plain name.
std::filesystem::path gameIconDownloadPath(const std::filesystem::path& dir, std::u16string_view mapId);

// The game's icon in the icon theme: "tocata-game-<mapId>", or empty when mapId is not a plain
// name.
std::string gameIconName(std::u16string_view mapId);

// `downloadName` without the characters \ / : * ? " < > |
std::u16string cleanedShortcutName(std::u16string_view name);

// Nothing when mapId is empty (an empty result). Otherwise fetches the game's picture (when
// there is an address and mapId is a plain name, so the download stays inside dir/temp/ico),
// installs it as the theme icon gameIconName(mapId) and deletes the download (a picture that
// does not decode gives no icon), then writes a launcher (desktop and application menu, see
// createShortcut) running the platform (Platform.exe in "qx", else Launcher.exe) with the deep
// link, named downloadName, else its cleaned form, else mapId: the first name that is not
// refused. The launcher's file name is the installer's prefix and that name ("tocata-Demo
// Valley.desktop"), so no name the map service sends can be another program's file. Returns
// where that launcher went.
LauncherPlaces createGameShortcuts(const GameShortcutInput& input);

}  // namespace tocata::system
