#pragma once
// One byte range of a download and how far it has got.
#include <cstdint>
#include <string>

namespace tocata::download {

struct Segment {
  bool finished = false;  // the whole range has arrived
  bool ranged = true;     // false only for the single segment of a download without ranges
  bool error = false;     // the last attempt failed and nothing has arrived since (not stored)
  std::uint64_t start = 0;   // first byte in the file
  std::uint64_t length = 0;  // bytes in the range
  std::uint64_t seek = 0;    // bytes of the range already written
  std::string identifier;    // target path (locale charset) + "_id_" + index
};

// "<target path in the locale charset>_id_<index>".
std::string segmentIdentifier(const std::u16string& targetPath, std::size_t index);

}  // namespace tocata::download
