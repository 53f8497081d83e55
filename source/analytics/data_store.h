#pragma once
// The SDK's two files per application key: the 76-byte state record daEvc.dat and
// the history of unsent upload bodies daMetr.dat, each opening with the SHA-1 of what follows.
#include <array>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/thread_annotations.h"

namespace tocata::analytics {

using UploadBody = std::vector<std::uint8_t>;
using UploadHistory = std::list<UploadBody>;

// The 56 bytes after the digest of daEvc.dat.
struct StateRecord {
  static constexpr std::size_t kSize = 56;
  static constexpr std::size_t kUploadNum = 0, kPersistedTime = 4, kDeviceUdid = 8, kSessionCounter = 48,
                               kLastCloseTime = 52;
  static constexpr std::size_t kUdidLength = 40;

  std::array<std::uint8_t, kSize> bytes{};

  std::int32_t int32At(std::size_t offset) const;
  void setInt32At(std::size_t offset, std::int32_t value);
  std::int32_t uploadNum() const { return int32At(kUploadNum); }
  std::int32_t persistedTime() const { return int32At(kPersistedTime); }
  std::int32_t sessionCounter() const { return int32At(kSessionCounter); }
  std::int32_t lastCloseTime() const { return int32At(kLastCloseTime); }
  // The 40 identity characters, or empty when the first byte is zero.
  std::string deviceUdid() const;
};

class CDataStore {
 public:
  static constexpr std::size_t kStateFileSize = 76;
  static constexpr std::int32_t kMaxHistoryCount = 65535;
  // The largest daMetr.dat that is read: far above the unsent bodies of one run (each a
  // compressed upload of a few kilobytes); a larger file is discarded like a damaged one.
  static constexpr std::size_t kMaxHistoryFileSize = 16u << 20;

  // `folder`: the data folder (empty: the files are opened by their bare names).
  explicit CDataStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path statePath() const { return folder_ / "daEvc.dat"; }
  std::filesystem::path historyPath() const { return folder_ / "daMetr.dat"; }

  // The state record when daEvc.dat is valid; a short or damaged file is deleted. Both files
  // are read as regular files only: a link, FIFO or device at their names (or a file over the
  // cap) is never read and counts as damaged; writes replace whatever is there with a new file.
  std::optional<StateRecord> loadState() EXCLUDES(stateLock_);

  // Each writer reads the record (zeros when there is no valid one), sets its field and writes
  // the file anew, all under the state lock, so writers of other fields never take a write
  // back; a failed write is a line in the SDK's log naming the file and the cause.
  void writeUploadNum(std::int32_t value) { writeInt32(StateRecord::kUploadNum, value); }
  void writePersistedTime(std::int32_t value) { writeInt32(StateRecord::kPersistedTime, value); }
  void writeSessionCounter(std::int32_t value) { writeInt32(StateRecord::kSessionCounter, value); }
  void writeLastCloseTime(std::int32_t value) { writeInt32(StateRecord::kLastCloseTime, value); }
  void writeDeviceUdid(const std::string& udid40) EXCLUDES(stateLock_);

  // Appends the stored bodies to `out`, deletes the file whenever it was opened, and returns the
  // number of body bytes read.
  std::size_t loadHistory(UploadHistory& out) EXCLUDES(historyLock_);

  // Writes the list (nothing when it is empty) and, once it is in the file, releases each body;
  // the caller clears the list afterwards. False when the file could not be written: the
  // failure is in the SDK's log and the bodies stay in the list.
  bool saveHistory(UploadHistory& list) EXCLUDES(historyLock_);

 private:
  std::optional<StateRecord> readStateLocked() REQUIRES(stateLock_);
  void writeInt32(std::size_t offset, std::int32_t value) EXCLUDES(stateLock_);
  template <typename Change>
  void writeField(Change change) EXCLUDES(stateLock_);

  std::filesystem::path folder_;
  platform::Mutex stateLock_;    // every access to daEvc.dat
  platform::Mutex historyLock_;  // every access to daMetr.dat
};

}  // namespace tocata::analytics
