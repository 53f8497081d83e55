#include "system/game_shortcuts.h"

#include <system_error>

#include "core/flavour.h"
#include "platform/text.h"
#include "system/create_shortcut.h"
#include "system/icon_download.h"
#include "system/png_to_ico.h"

namespace tocata::system {

bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::filesystem::path gameIconPath(const std::filesystem::path& dir, std::u16string_view mapId) {
  const std::string name = platform::utf16ToUtf8(mapId);
  if (!isPlainName(name)) return {};
  return dir / "temp" / "ico" / (name + ".ico");
}

std::u16string cleanedShortcutName(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) {
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) == std::u16string_view::npos) out += c;
  }
  return out;
}

std::filesystem::path createGameShortcuts(const GameShortcutInput& input) {
  if (input.mapId.empty()) return {};
  const auto target = input.dir / (core::isQx() ? "Platform.exe" : "Launcher.exe");

  // An identifier that is not a plain name gets no icon: it must never choose where a file goes.
  std::filesystem::path icon = input.mapIconUrl.empty() ? std::filesystem::path() : gameIconPath(input.dir, input.mapId);
  if (!icon.empty()) {
    std::error_code ec;
    std::filesystem::remove(icon, ec);
    std::filesystem::create_directories(icon.parent_path(), ec);
    // The download's own result does not matter: what arrived is judged as a picture.
    downloadIcon(iconRequestUrl(input.mapIconUrl), icon, input.stop);
    if (!convertPngFileToIco(icon)) {
      std::filesystem::remove(icon, ec);  // an error page must not pass for an icon
      icon.clear();
    }
  }

  const std::vector<std::string> arguments{platform::utf16ToUtf8(input.deepLink)};
  const auto desktop = allUsersDesktop();
  for (const auto& name : {input.downloadName, cleanedShortcutName(input.downloadName), input.mapId}) {
    auto link = desktop / (platform::utf16ToUtf8(name) + ".lnk");
    if (createShortcut(target, link, "", arguments, icon)) return launcherPath(link);
  }
  return {};
}

}  // namespace tocata::system
