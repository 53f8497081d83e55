// Icons on Windows: an .ico file a shell link points at, holding the picture as PNG (the form
// the shell reads for its large icons), in the installer's icon folder under ProgramData, which
// every user's shell can read, as the links on the desktop of all users need (icon_file.cpp).
#include "system/icon_theme.h"

#include "platform/file_atomic.h"
#include "platform/file_read.h"
#include "system/outside_writes.h"
#include "system/png_picture.h"
#include "system/windows/shell_support.h"

namespace tocata::system {
namespace {

// A downloaded picture is read only up to this size.
constexpr std::size_t kMaxPictureFileBytes = 16u << 20;

// The largest picture an icon file holds.
constexpr unsigned kMaxIconSide = 256;

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// An icon file with one picture, stored as PNG.
std::string iconFileBytes(const std::string& png, unsigned side) {
  std::string out;
  putLittleEndian(out, 0, 2);  // reserved
  putLittleEndian(out, 1, 2);  // an icon
  putLittleEndian(out, 1, 2);  // one picture
  const std::uint32_t sideByte = side >= 256 ? 0 : side;  // 0 stands for 256
  putLittleEndian(out, sideByte, 1);
  putLittleEndian(out, sideByte, 1);
  putLittleEndian(out, 0, 1);   // no palette
  putLittleEndian(out, 0, 1);   // reserved
  putLittleEndian(out, 1, 2);   // colour planes
  putLittleEndian(out, 32, 2);  // bits a pixel
  putLittleEndian(out, static_cast<std::uint32_t>(png.size()), 4);
  putLittleEndian(out, 6 + 16, 4);  // where the picture starts: after this header and its one entry
  return out + png;
}

}  // namespace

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
  const unsigned size = std::min(themeIconSize(picture->width, picture->height), kMaxIconSide);
  const auto file = themeIconFile(name, size);
  if (file.empty()) {
    icon.error = "the system names no ProgramData folder for the icon";
    return icon;
  }
  const bool asItIs = picture->width == size && picture->height == size;
  const std::string picturePng = asItIs ? std::string(png) : encodePng(fitIntoSquare(*picture, size));
  if (picturePng.empty()) {
    icon.error = "the icon could not be scaled to " + std::to_string(size) + " pixels";
    return icon;
  }
  const std::string bytes = iconFileBytes(picturePng, size);
  announceOutsideChange(OutsideChange::fileWrite(file, bytes));
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    icon.error = "cannot create " + windows::pathText(file.parent_path()) + ": " + ec.message();
    return icon;
  }
  if (!platform::writeFileAtomically(file, bytes, icon.error, 0644)) return icon;
  icon.name = std::string(name);
  icon.file = file;
  icon.size = size;
  return icon;
}

ThemeIcon installThemeIconFromFile(std::string_view name, const std::filesystem::path& pngFile) {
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
