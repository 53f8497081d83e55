#pragma once
// The launcher that opens the platform on the game the installer was started for, with the
// game's own icon.
#include <filesystem>
#include <string>

namespace tocata::system {

struct GameShortcutInput {
  std::filesystem::path dir;  // the installed platform's folder
  std::u16string mapId;
  std::u16string downloadName;
  std::string mapIconUrl;  // UTF-8; empty for no icon
  std::u16string deepLink;
};

// dir/temp/ico/<mapId>.ico
std::filesystem::path gameIconPath(const std::filesystem::path& dir, std::u16string_view mapId);

// `downloadName` without the characters \ / : * ? " < > |
std::u16string cleanedShortcutName(std::u16string_view name);

// Nothing when mapId is empty. Otherwise fetches the icon (when there is an address) and
// converts it to ICO (a picture that does not decode leaves no icon file and no icon), then
// writes a launcher on the desktop running the platform (Platform.exe in "qx", else
// Launcher.exe) with the deep link, named downloadName, else its cleaned form, else mapId.
// Returns the launcher written, or an empty path.
std::filesystem::path createGameShortcuts(const GameShortcutInput& input);

}  // namespace tocata::system
