#include "system/game_shortcuts.h"

#include <system_error>

#include "core/flavour.h"
#include "platform/text.h"
#include "system/create_shortcut.h"
#include "system/icon_download.h"
#include "system/icon_theme.h"
#include "system/path_text.h"

namespace tocata::system {

bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::filesystem::path gameIconDownloadPath(const std::filesystem::path& dir, std::u16string_view mapId) {
  const std::string name = platform::utf16ToUtf8(mapId);
  if (!isPlainName(name)) return {};
  return dir / "temp" / "ico" / (name + ".png");
}

std::string gameIconName(std::u16string_view mapId) {
  const std::string name = platform::utf16ToUtf8(mapId);
  return isPlainName(name) ? "tocata-game-" + name : std::string();
}

std::u16string cleanedShortcutName(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) == std::u16string_view::npos) out += c;
  }
  return out;
}

LauncherPlaces createGameShortcuts(const GameShortcutInput& input) {
  if (input.mapId.empty()) return {};
  const auto target = input.dir / (core::isQx() ? "Platform.exe" : "Launcher.exe");

  // An identifier that is not a plain name gets no icon: it must never choose where a file goes.
  const auto download =
      input.mapIconUrl.empty() ? std::filesystem::path() : gameIconDownloadPath(input.dir, input.mapId);
  std::string icon;
  if (!download.empty()) {
    std::error_code ec;
    std::filesystem::remove(download, ec);
    std::filesystem::create_directories(download.parent_path(), ec);
    // The download's own result does not matter: what arrived is judged as a picture, and
    // anything else (an error page) gives the launcher no icon.
    downloadIcon(iconRequestUrl(input.mapIconUrl), download, input.stop);
    icon = installThemeIconFromFile(gameIconName(input.mapId), download).name;
    // The picture now lives in the icon theme; an absent download is fine.
    std::filesystem::remove(download, ec);
  }

  const std::vector<std::string> arguments{platform::utf16ToUtf8(input.deepLink)};
  const auto desktop = allUsersDesktop();
  LauncherPlaces places;
  for (const auto& name : {input.downloadName, cleanedShortcutName(input.downloadName), input.mapId}) {
    places = createShortcut(target, desktop / pathFromUtf8(platform::utf16ToUtf8(name) + ".lnk"), "", arguments, icon);
    if (!places.refused) break;
  }
  return places;
}

}  // namespace tocata::system
