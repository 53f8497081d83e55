#pragma once
// PNG pictures made for tests with libpng's simple interface, and their pixels read back.
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tocata::test {

using Rgba = std::array<unsigned char, 4>;

// A `width` x `height` picture whose pixel at (x, y) is `pixel(x, y)`.
inline std::string makePng(unsigned width, unsigned height, const std::function<Rgba(unsigned, unsigned)>& pixel) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      std::memcpy(&pixels[(std::size_t{y} * width + x) * 4], p.data(), 4);
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// One colour all over.
inline std::string makePng(unsigned width, unsigned height, Rgba colour = {0x7F, 0x7F, 0x7F, 0x7F}) {
  return makePng(width, height, [colour](unsigned, unsigned) { return colour; });
}

struct Pixels {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgba;
  Rgba at(unsigned x, unsigned y) const {
    Rgba p{};
    std::memcpy(p.data(), &rgba[(std::size_t{y} * width + x) * 4], 4);
    return p;
  }
};

// The picture's pixels; a 0 x 0 result when the bytes do not decode.
inline Pixels readPng(const std::string& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Pixels out;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// A whole picture whose header claims `width` x `height` (CRC recomputed): small on disk, huge
// once decoded.
inline std::string withClaimedSize(std::string png, std::uint32_t width, std::uint32_t height) {
  for (std::size_t i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);  // "IHDR" and its 13 bytes
  for (std::size_t i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

}  // namespace tocata::test
