#pragma once
// PNG pictures in memory: decoding a downloaded picture completely, fitting it into a square
// and encoding it again, for the icons the launchers name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::system {

// 8 bits a channel, red, green, blue, alpha (not premultiplied), rows from the top.
struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgba;  // width * height * 4 bytes
};

// Icons are at most a few hundred pixels a side; a picture beyond this is not decoded (its
// pixels alone would take gigabytes for a header of a few bytes).
inline constexpr unsigned kMaxPictureSide = 4096;

// The whole picture, so a truncated or damaged file is refused here and not later by whoever
// shows the icon. Nothing when the bytes are not a complete PNG picture or a side is 0 or more
// than kMaxPictureSide.
std::optional<Picture> decodePng(std::string_view png);

// The picture as PNG bytes; empty when it cannot be encoded.
std::string encodePng(const Picture& picture);

// A `side` x `side` picture holding `picture` scaled to fit (its proportions kept, each new
// pixel the average of the area it covers, colours weighted by their opacity) and centred on
// transparent pixels.
Picture fitIntoSquare(const Picture& picture, unsigned side);

}  // namespace tocata::system
