#include "download/aria2_prefix_hash.h"

#include <algorithm>
#include <utility>

#include "download/aria2_control_file.h"

namespace tocata::download {
namespace {

// A control file lists one bit a piece; this is far more than any real one.
constexpr std::size_t kControlFileCap = 16u << 20;
constexpr std::size_t kBlockBytes = 1u << 20;

}  // namespace

Aria2PrefixHash::Aria2PrefixHash(std::filesystem::path target, std::filesystem::path controlFile, std::uint64_t size)
    : target_(std::move(target)),
      controlFile_(std::move(controlFile)),
      size_(size),
      controlFileSeen_(platform::pathStamp(controlFile_)) {}

void Aria2PrefixHash::readControlFile() {
  // Each save is a new file renamed into place, so once the name shows another stamp, every
  // read after it gets one the program wrote; the same stamp again is a save already read (or
  // the one there before the program started).
  const auto stamp = platform::pathStamp(controlFile_);
  if (!stamp || stamp == controlFileSeen_) return;
  const platform::FileContents contents =
      platform::readRegularFile(controlFile_, kControlFileCap, platform::FollowLinks::no);
  // None yet (the first is written after a second), or already removed at the end: what was
  // listed before stands.
  if (contents.status != platform::ReadStatus::ok) return;
  controlFileSeen_ = stamp;
  const auto control = parseAria2ControlFile(contents.bytes);
  if (!control || (size_ != 0 && control->totalLength != size_)) return;
  // Pieces done never become undone within a run; a list that shrank below what was hashed
  // means the file is not the one that was read, and what was hashed no longer counts.
  if (control->donePrefix < md5_.length()) {
    givenUp_ = true;
    return;
  }
  done_ = control->donePrefix;
}

bool Aria2PrefixHash::step(std::size_t budget) {
  if (givenUp_ || md5_.failed()) return false;
  if (md5_.length() >= done_) readControlFile();
  if (givenUp_ || md5_.length() >= done_) return false;
  if (!opened_) {
    if (!reader_.open(target_)) {
      givenUp_ = true;
      return false;
    }
    opened_ = true;
    block_.resize(kBlockBytes);
  }
  while (budget > 0 && md5_.length() < done_) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({block_.size(), done_ - md5_.length(), static_cast<std::uint64_t>(budget)}));
    const long got = reader_.read(block_.data(), want);
    if (got <= 0) {
      // A file shorter than its control file says, or one that cannot be read: the check reads
      // it whole.
      givenUp_ = true;
      return false;
    }
    md5_.append(block_.data(), static_cast<std::size_t>(got));
    budget -= static_cast<std::size_t>(got);
  }
  return md5_.length() < done_;
}

std::optional<WrittenPrefix> Aria2PrefixHash::finish() const {
  if (givenUp_ || md5_.failed() || md5_.length() == 0) return std::nullopt;
  const auto stamp = reader_.stamp();
  if (!stamp) return std::nullopt;
  return WrittenPrefix{md5_, *stamp};
}

}  // namespace tocata::download
