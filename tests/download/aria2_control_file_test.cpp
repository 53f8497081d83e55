// Reading the external downloader's control file: how far the run of done pieces from the first
// byte reaches, and which files are not followed at all.
#include "download/aria2_control_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tocata::download {
namespace {

using namespace std::string_literals;

// Fields of a control file, defaulting to version 1, no info hash, 1 MiB pieces and a 10 MiB
// total. The two bitfield bytes hold the ten piece bits, with the first piece in the highest bit
// of the first byte.
struct Layout {
  std::uint64_t version = 1;
  std::string infoHash;
  std::uint64_t pieceLength = 1u << 20;
  std::uint64_t total = 10u << 20;
  std::string bitfield = std::string(2, '\0');  // ten pieces
  std::string inFlight = std::string(4, '\0');   // none
};

// Writes the fields big-endian, in the order the parser reads them: version, a four-byte zero,
// info hash length and bytes, piece length, total, an eight-byte zero, bitfield length and bits,
// then the in-flight bytes.
std::string controlFile(const Layout& l) {
  std::string out;
  auto put = [&out](std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(l.version, 2);
  put(0, 4);
  put(l.infoHash.size(), 4);
  out += l.infoHash;
  put(l.pieceLength, 4);
  put(l.total, 8);
  put(0, 8);
  put(l.bitfield.size(), 4);
  out += l.bitfield;
  out += l.inFlight;
  return out;
}

Layout withBits(std::string bitfield) {
  Layout l;
  l.bitfield = std::move(bitfield);
  return l;
}

TEST(Aria2ControlFile, TheDonePrefixEndsAtTheFirstPieceNotDone) {
  constexpr std::uint64_t MiB = 1u << 20;
  struct Case {
    const char* what;
    Layout layout;
    std::uint64_t prefix;
  };
  // 0xff 0xc0 sets all ten bits. With the total at 9.5 MiB, the expected prefix is the total
  // rather than 10 MiB, because the last piece ends at the file's end.
  Layout lastShort = withBits("\xff\xc0"s);  // ten pieces, the last one half a piece
  lastShort.total = 9 * MiB + MiB / 2;
  // All sixteen bits are set, but only ten pieces exist, so the prefix stops at 10 MiB.
  Layout padded = withBits("\xff\xff"s);  // padding bits set as well
  Layout hashed = withBits("\xe0\x00"s);
  hashed.infoHash = std::string(20, 'h');
  // For example, 0xd0 is 1101 0000: the first two pieces are done and the third is not. The prefix
  // is therefore 2 MiB, even though the fourth piece is done.
  const std::vector<Case> cases = {
      {"nothing done", withBits(std::string(2, '\0')), 0},
      {"the first three", withBits("\xe0\x00"s), 3 * MiB},
      {"a gap: only the run before it counts", withBits("\xd0\x00"s), 2 * MiB},
      {"later pieces done, the first not", withBits("\x7f\xc0"s), 0},
      {"the first byte whole, the next piece not", withBits("\xff\x00"s), 8 * MiB},
      {"all done, the last piece short", lastShort, lastShort.total},
      {"set padding bits do not reach past the file", padded, 10 * MiB},
      {"an info hash before the pieces", hashed, 3 * MiB},
  };
  for (const auto& c : cases) {
    const auto parsed = parseAria2ControlFile(controlFile(c.layout));
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_EQ(parsed->donePrefix, c.prefix) << c.what;
    EXPECT_EQ(parsed->totalLength, c.layout.total) << c.what;
  }
}

TEST(Aria2ControlFile, FilesThatDoNotHoldTogetherAreNotFollowed) {
  Layout version0 = withBits("\xff\xc0"s);
  version0.version = 0;
  Layout noPieceLength;
  noPieceLength.pieceLength = 0;
  Layout noLength;
  noLength.total = 0;
  // Ten pieces need exactly two bitfield bytes, so one byte or three bytes are refused.
  Layout tooShortBitfield = withBits("\xff"s);
  Layout tooLongBitfield = withBits("\xff\xc0\x00"s);
  // A valid file for the truncation cases. Dropping its last five bytes removes the in-flight
  // count and reaches into the bitfield. Its first twenty bytes end inside the eight-byte total,
  // which starts at byte 14.
  const std::string whole = controlFile(withBits("\xff\xc0"s));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"format version 0", controlFile(version0)},
      {"no piece length", controlFile(noPieceLength)},
      {"no length", controlFile(noLength)},
      {"a bitfield too short for the pieces", controlFile(tooShortBitfield)},
      {"a bitfield too long for the pieces", controlFile(tooLongBitfield)},
      {"cut inside the bitfield", whole.substr(0, whole.size() - 5)},
      {"cut inside the lengths", whole.substr(0, 20)},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(parseAria2ControlFile(bytes)) << what;
}

}  // namespace
}  // namespace tocata::download
