#pragma once
// The MD5 of the external downloader's file, taken while the program downloads it: the bytes
// its control file lists as done from the file's first byte are read back and hashed while
// later pieces are still arriving, so the check of the finished file reads only the rest.
// The program fetches pieces in order of their position, so that run from the first byte grows
// with the download. The bytes are read from the file itself, and the stamp the check compares
// is the file's once the program has ended (see WrittenPrefix). A control file that was there
// before the program started is never followed: only one the program has written since lists
// pieces it has written and synced (one it then starts over would still list the old ones).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "download/written_prefix.h"
#include "platform/file_read.h"

namespace tocata::download {

class Aria2PrefixHash {
 public:
  // Made before the program starts. `size` is the release's size of the file; 0 when it is not
  // known. A control file that describes a file of another size is not followed.
  Aria2PrefixHash(std::filesystem::path target, std::filesystem::path controlFile, std::uint64_t size);

  // Hashes at most `budget` more bytes of what the control file lists as done, reading the
  // control file again once all it listed has been hashed. True when bytes known to be done
  // are still waiting to be hashed.
  bool step(std::size_t budget);

  // Once the program has ended: what was hashed, with the file's stamp now. Nothing when
  // nothing was hashed or the following had to be given up.
  std::optional<WrittenPrefix> finish() const;

 private:
  void readControlFile();

  const std::filesystem::path target_;
  const std::filesystem::path controlFile_;
  const std::uint64_t size_;
  // The stamp of the control file last read; before that, of the one there before the program.
  std::optional<platform::FileStamp> controlFileSeen_;
  std::uint64_t done_ = 0;  // bytes from the first byte listed as done
  Md5Prefix md5_;
  platform::SequentialReader reader_;
  bool opened_ = false;
  bool givenUp_ = false;
  std::vector<unsigned char> block_;
};

}  // namespace tocata::download
