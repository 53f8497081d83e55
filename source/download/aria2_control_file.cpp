#include "download/aria2_control_file.h"

#include <bit>

namespace tocata::download {
namespace {

// Reads big-endian integers front to back; once a read runs past the end every later one fails.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> number(std::size_t width) {
    if (bytes_.size() - offset_ < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[offset_ + i]);
    offset_ += width;
    return value;
  }
  std::optional<std::string_view> take(std::uint64_t count) {
    if (bytes_.size() - offset_ < count) return std::nullopt;
    const std::string_view part = bytes_.substr(offset_, static_cast<std::size_t>(count));
    offset_ += static_cast<std::size_t>(count);
    return part;
  }

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

}  // namespace

std::optional<Aria2ControlFile> parseAria2ControlFile(std::string_view bytes) {
  Cursor in(bytes);
  const auto version = in.number(2);
  // Version 0 wrote its integers in the writing machine's order; it is not followed.
  if (!version || *version != 1) return std::nullopt;
  if (!in.number(4)) return std::nullopt;  // extension flags
  const auto hashLength = in.number(4);
  if (!hashLength || !in.take(*hashLength)) return std::nullopt;
  const auto pieceLength = in.number(4);
  const auto totalLength = in.number(8);
  if (!in.number(8)) return std::nullopt;  // uploaded length
  const auto bitfieldLength = in.number(4);
  if (!pieceLength || !totalLength || !bitfieldLength || *pieceLength == 0 || *totalLength == 0) return std::nullopt;
  const std::uint64_t pieces = (*totalLength - 1) / *pieceLength + 1;
  if (*bitfieldLength != (pieces + 7) / 8) return std::nullopt;
  const auto bitfield = in.take(*bitfieldLength);
  if (!bitfield) return std::nullopt;

  std::uint64_t donePieces = 0;
  for (const char c : *bitfield) {
    const auto byte = static_cast<unsigned char>(c);
    donePieces += static_cast<std::uint64_t>(std::countl_one(byte));
    if (byte != 0xFF) break;
  }
  Aria2ControlFile file;
  file.totalLength = *totalLength;
  // Bits past the last piece are padding: whatever they hold, the prefix ends with the file.
  file.donePrefix = donePieces >= pieces ? *totalLength : donePieces * *pieceLength;
  return file;
}

}  // namespace tocata::download
