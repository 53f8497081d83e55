#include "system/png_to_ico.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file_atomic.h"
#include "platform/file_read.h"

namespace tocata::system {
namespace {

// Icons are at most a few hundred pixels a side; a picture beyond these is not decoded (its
// pixels alone would take gigabytes for a header of a few bytes).
constexpr png_uint_32 kMaxIconSide = 4096;
// The downloaded file is read only up to this size.
constexpr std::size_t kMaxIconFileBytes = 16u << 20;

void putLe16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void putLe32(std::string& out, std::uint32_t value) {
  putLe16(out, value & 0xFFFF);
  putLe16(out, value >> 16);
}

// Decodes the whole picture, so a truncated or damaged file is refused here and not later by
// whoever shows the icon.
bool decodes(std::string_view png, png_uint_32& width, png_uint_32& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  if (image.width > kMaxIconSide || image.height > kMaxIconSide) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  width = image.width;
  height = image.height;
  png_image_free(&image);
  return ok && width > 0 && height > 0;
}

// Bits per pixel as the PNG header states them (bit depth times channels of the colour type).
unsigned bitsPerPixel(std::string_view png) {
  if (png.size() < 26) return 32;
  unsigned depth = static_cast<unsigned char>(png[24]);
  unsigned channels = 4;
  switch (static_cast<unsigned char>(png[25])) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey + alpha
    case 6: channels = 4; break;  // RGBA
    default: break;
  }
  return depth * channels;
}

}  // namespace

std::string icoFromPng(std::string_view png) {
  png_uint_32 width = 0, height = 0;
  if (!decodes(png, width, height) || png.size() > UINT32_MAX - 22) return {};
  std::string ico;
  putLe16(ico, 0);  // reserved
  putLe16(ico, 1);  // type: icon
  putLe16(ico, 1);  // one image
  // Sizes of 256 and more are written as 0; readers take the real size from the PNG header.
  ico += static_cast<char>(width >= 256 ? 0 : width);
  ico += static_cast<char>(height >= 256 ? 0 : height);
  ico += '\0';  // no palette
  ico += '\0';  // reserved
  putLe16(ico, 1);  // colour planes
  putLe16(ico, bitsPerPixel(png));
  putLe32(ico, static_cast<std::uint32_t>(png.size()));
  putLe32(ico, 22);  // the image follows the 6-byte header and the 16-byte entry
  ico.append(png.data(), png.size());
  return ico;
}

bool convertPngFileToIco(const std::filesystem::path& path) {
  // The icon file is the installer's own: a link, FIFO or device at its name is not read, nor a
  // file too large to be an icon; each is refused like a file that is not a picture.
  const platform::FileContents file = platform::readRegularFile(path, kMaxIconFileBytes, platform::FollowLinks::no);
  if (file.status != platform::ReadStatus::ok) return false;
  std::string ico = icoFromPng(file.bytes);
  if (ico.empty()) return false;
  std::string error;
  return platform::writeFileAtomically(path, ico, error);
}

}  // namespace tocata::system
