#pragma once
// What the external downloader's control file ("FILE.aria2") says about its file. The program
// writes it whole under another name and renames it into place, and only after it has synced the
// bytes it describes, so a control file read at any moment lists pieces that are in the file.
//
// Layout (format version 1, integers big-endian): version (2 bytes), extension flags (4), info
// hash length (4) and the info hash, piece length (4), total length (8), uploaded length (8),
// bitfield length (4) and the bitfield (one bit a piece, the first piece in the highest bit of
// the first byte, a set bit for a piece that is done), then the pieces in flight.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tocata::download {

struct Aria2ControlFile {
  std::uint64_t totalLength = 0;
  // Bytes from the file's first byte that lie in pieces all done (at most totalLength).
  std::uint64_t donePrefix = 0;
};

// Nothing for a control file of another format version or one that does not hold together
// (cut short, no pieces, a bitfield that does not fit the length).
std::optional<Aria2ControlFile> parseAria2ControlFile(std::string_view bytes);

}  // namespace tocata::download
