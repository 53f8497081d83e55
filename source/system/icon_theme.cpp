#include "system/icon_theme.h"

#include <algorithm>
#include <system_error>

#include "platform/file_atomic.h"
#include "platform/file_read.h"
#include "platform/xdg_dirs.h"
#include "system/outside_writes.h"
#include "system/png_picture.h"
#include "platform/file_path.h"

namespace tocata::system {
namespace {

// A downloaded picture is read only up to this size.
constexpr std::size_t kMaxPictureFileBytes = 16u << 20;

std::filesystem::path themeFolder() {
  const auto data = platform::dataHome();
  return data.empty() ? data : data / "icons" / "hicolor";
}

}  // namespace

std::filesystem::path themeIconFile(std::string_view name, unsigned size) {
  const auto folder = themeFolder();
  if (folder.empty()) return {};
  const std::string sizeName = std::to_string(size) + "x" + std::to_string(size);
  return folder / sizeName / "apps" / (std::string(name) + ".png");
}

ThemeIcon installThemeIcon(std::string_view name, std::string_view png) {
  ThemeIcon icon;
  if (!isThemeIconName(name)) {
    icon.error = "\"" + std::string(name) + "\" is not an icon name";
    return icon;
  }
  if (name.rfind(kThemeIconPrefix, 0) != 0) {
    icon.error = "\"" + std::string(name) + "\" is not one of the installer's icon names (" +
                 std::string(kThemeIconPrefix) + "...)";
    return icon;
  }
  const std::optional<Picture> picture = decodePng(png);
  if (!picture) {
    icon.error = "the icon is not a whole PNG picture of at most " + std::to_string(kMaxPictureSide) + " pixels a side";
    return icon;
  }
  const unsigned size = themeIconSize(picture->width, picture->height);
  const auto file = themeIconFile(name, size);
  if (file.empty()) {
    icon.error = "there is no data folder (no home folder) for the icon theme";
    return icon;
  }
  // A square picture of a listed size goes in as it came, with its own colour depth.
  const bool asItIs = picture->width == size && picture->height == size;
  const std::string bytes = asItIs ? std::string(png) : encodePng(fitIntoSquare(*picture, size));
  if (bytes.empty()) {
    icon.error = "the icon could not be scaled to " + std::to_string(size) + " pixels";
    return icon;
  }
  // Announced before anything is made, the folders included.
  announceOutsideChange(OutsideChange::fileWrite(file, bytes));
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    icon.error = "cannot create " + platform::pathToNarrow(file.parent_path()) + ": " + ec.message();
    return icon;
  }
  if (!platform::writeFileAtomically(file, bytes, icon.error, 0644)) return icon;

  for (unsigned other : kThemeIconSizes) {
    // An absent copy is the usual case, and one that cannot be removed only offers an older
    // picture at that size; the new one is in place either way.
    const auto copy = themeIconFile(name, other);
    if (other == size || !std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) continue;
    announceOutsideChange(OutsideChange::fileRemoval(copy));
    std::filesystem::remove(copy, ec);
  }
  // Desktops reread the theme when its folder's time changes (as after xdg-icon-resource); a
  // time that cannot be set leaves the new icon to their next full scan.
  std::filesystem::last_write_time(themeFolder(), std::filesystem::file_time_type::clock::now(), ec);

  icon.name = std::string(name);
  icon.file = file;
  icon.size = size;
  return icon;
}

ThemeIcon installThemeIconFromFile(std::string_view name, const std::filesystem::path& pngFile) {
  // The downloaded picture is the installer's own file: a link, FIFO or device at its name is
  // not read, nor a file too large to be an icon.
  const platform::FileContents file =
      platform::readRegularFile(pngFile, kMaxPictureFileBytes, platform::FollowLinks::no);
  if (file.status != platform::ReadStatus::ok) {
    ThemeIcon icon;
    icon.error = file.reason;
    return icon;
  }
  return installThemeIcon(name, file.bytes);
}

ThemeIcon installPlatformIcon() { return installThemeIcon(kPlatformIconName, platformIconPng()); }

}  // namespace tocata::system
