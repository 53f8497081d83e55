/*
 * Wraps libpng's simplified in-memory API to turn PNG bytes into an 8-bit RGBA Picture and back.
 * It also scales a Picture into a transparent square with an area-averaging filter. The filter is
 * separable: spans() works out, for one axis, which source samples each output sample covers and
 * with what weights. fitIntoSquare applies it first along each row into a premultiplied float
 * buffer, then down each column into the centred output.
 */
#include "system/png_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tocata::system {
namespace {

// The source samples that make up one output sample, with the share each one has.
struct Span {
  // Index of the first source sample covered; weights[k] is the share of sample first + k, and the
  // weights of one span add up to 1.
  std::size_t first = 0;
  std::vector<double> weights;
};

// How `out` samples cover `in` samples when both span the same length: each output sample is
// the average of what lies under it, so shrinking keeps every source pixel's share and growing
// repeats pixels with their edges blended.
std::vector<Span> spans(std::size_t in, std::size_t out) {
  std::vector<Span> result(out);
  const double step = static_cast<double>(in) / static_cast<double>(out);
  for (std::size_t o = 0; o < out; ++o) {
    const double from = static_cast<double>(o) * step;
    // Clamped to `in` so floating-point rounding on the last output sample cannot reach past the
    // source.
    const double to = std::min(static_cast<double>(o + 1) * step, static_cast<double>(in));
    Span& span = result[o];
    span.first = static_cast<std::size_t>(std::floor(from));
    const auto last = std::min(in, static_cast<std::size_t>(std::ceil(to)));
    // Example in=3, out=2 (step 1.5): output 0 covers [0, 1.5), giving weights 1/1.5 = 0.667 for
    // sample 0 and 0.5/1.5 = 0.333 for sample 1; output 1 covers [1.5, 3), giving 0.333 for sample
    // 1 and 0.667 for sample 2.
    for (std::size_t i = span.first; i < last; ++i) {
      const double covered = std::min(to, static_cast<double>(i + 1)) - std::max(from, static_cast<double>(i));
      span.weights.push_back(std::max(covered, 0.0) / (to - from));
    }
  }
  return result;
}

unsigned char toByte(double value) {
  // Rounds a 0..1 value to the nearest byte; anything outside 0..1 ends at 0 or 255.
  return static_cast<unsigned char>(std::clamp(std::lround(value * 255.0), 0L, 255L));
}

}  // namespace

std::optional<Picture> decodePng(std::string_view png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  // Checked before any pixel buffer is sized; once begin_read has succeeded, the image must be
  // freed on every path.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Set after the header is read, so libpng converts whatever colour type the file has into RGBA
  // during finish_read.
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) return std::nullopt;
  return picture;
}

std::string encodePng(const Picture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
    return {};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // First call with a null buffer only reports the size needed; the second call writes into a
  // buffer of that size, and resize trims it to the size libpng reports.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgba.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

Picture fitIntoSquare(const Picture& picture, unsigned side) {
  Picture square;
  square.width = side;
  square.height = side;
  // Starts fully transparent, so the margins stay transparent and invalid input gives an empty
  // square of the asked size.
  square.rgba.assign(std::size_t{side} * side * 4, 0);
  if (side == 0 || picture.width == 0 || picture.height == 0 ||
      picture.rgba.size() != std::size_t{picture.width} * picture.height * 4) {
    return square;
  }

  // Scaled by the longer side: 200x100 into 64 gives scale 0.32, so outW 64 and outH 32, centred
  // at top 16 and left 0.
  const double scale = static_cast<double>(side) / std::max(picture.width, picture.height);
  const auto fitted = [&](unsigned length) {
    // At least 1, so a very thin picture still covers one pixel row or column.
    return std::clamp(static_cast<std::size_t>(std::lround(length * scale)), std::size_t{1}, std::size_t{side});
  };
  const std::size_t inW = picture.width, inH = picture.height;
  const std::size_t outW = fitted(picture.width), outH = fitted(picture.height);

  // Colours weighted by opacity (premultiplied), so a transparent pixel's colour never bleeds
  // into its neighbours. The first pass narrows each row, so only the narrowed rows are held
  // (less than the decoded picture itself).
  const auto columns = spans(inW, outW);
  // Holds rows already narrowed to outW but not yet shortened: outW * inH * 4 floats.
  std::vector<float> across(outW * inH * 4, 0.0f);
  for (std::size_t y = 0; y < inH; ++y) {
    for (std::size_t x = 0; x < outW; ++x) {
      float* to = &across[(y * outW + x) * 4];
      for (std::size_t k = 0; k < columns[x].weights.size(); ++k) {
        const unsigned char* from = &picture.rgba[(y * inW + columns[x].first + k) * 4];
        const double alpha = from[3] / 255.0;
        const double weight = columns[x].weights[k];
        // Colours are multiplied by alpha here (premultiplied), so fully transparent source pixels
        // add nothing to the colour.
        for (std::size_t c = 0; c < 3; ++c) to[c] += static_cast<float>(from[c] / 255.0 * alpha * weight);
        to[3] += static_cast<float>(alpha * weight);
      }
    }
  }

  const auto rows = spans(inH, outH);
  const std::size_t left = (side - outW) / 2, top = (side - outH) / 2;
  for (std::size_t y = 0; y < outH; ++y) {
    for (std::size_t x = 0; x < outW; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < rows[y].weights.size(); ++k) {
        const float* from = &across[((rows[y].first + k) * outW + x) * 4];
        for (std::size_t c = 0; c < 4; ++c) sum[c] += from[c] * rows[y].weights[k];
      }
      unsigned char* to = &square.rgba[((top + y) * side + left + x) * 4];
      // Dividing by the summed alpha undoes the premultiplication; where nothing opaque was
      // covered, the colour is 0.
      for (std::size_t c = 0; c < 3; ++c) to[c] = sum[3] > 0 ? toByte(sum[c] / sum[3]) : 0;
      to[3] = toByte(sum[3]);
    }
  }
  return square;
}

}  // namespace tocata::system
