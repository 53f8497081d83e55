#include "analytics/data_store.h"

#include <cstring>
#include <system_error>

#include "analytics/sdk_log.h"
#include "analytics/sha1.h"
#include "platform/file_atomic.h"
#include "platform/file_path.h"
#include "platform/file_read.h"

namespace tocata::analytics {
namespace {

// daEvc.dat is 76 bytes; bytes after them are ignored, so a slightly longer file still counts.
// Anything this large is not a state file.
constexpr std::size_t kMaxStateFileRead = 64u << 10;

std::int32_t readInt32(const std::uint8_t* p) {
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

void putInt32(std::uint8_t* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void appendInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
  std::uint8_t bytes[4];
  putInt32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void removeFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Replaces whatever is at `path` (a link or FIFO included) with a new regular file, so a write
// never goes through a link or waits on a FIFO. A failure is written to the SDK's log with the
// file and the cause; the values in memory stay in use for the run.
bool writeFile(const std::filesystem::path& path, const Sha1Digest& digest, const std::uint8_t* data,
               std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  bytes.append(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (platform::writeFileAtomically(path, bytes, error)) return true;
  logLine("Error: CDataStore cannot write %s (%s)!!", platform::pathToNarrow(path).c_str(), error.c_str());
  return false;
}

// The files are the SDK's own: a link at their names is not followed, and nothing but a
// regular file is read.
platform::FileContents readOwnFile(const std::filesystem::path& path, std::size_t cap) {
  return platform::readRegularFile(path, cap, platform::FollowLinks::no);
}

}  // namespace

std::int32_t StateRecord::int32At(std::size_t offset) const { return readInt32(bytes.data() + offset); }

void StateRecord::setInt32At(std::size_t offset, std::int32_t value) { putInt32(bytes.data() + offset, value); }

std::string StateRecord::deviceUdid() const {
  if (bytes[kDeviceUdid] == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data() + kDeviceUdid), kUdidLength);
}

CDataStore::CDataStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<StateRecord> CDataStore::readStateLocked() {
  const auto path = statePath();
  const platform::FileContents file = readOwnFile(path, kMaxStateFileRead);
  // Missing or unreadable (no permission, I/O error): no record, and the file stays.
  if (file.status == platform::ReadStatus::absent || file.status == platform::ReadStatus::error) return std::nullopt;
  // Not a regular file, far too large, or short: damaged, deleted.
  if (file.status != platform::ReadStatus::ok || file.bytes.size() < kStateFileSize) {
    removeFile(path);
    return std::nullopt;
  }
  const auto* buffer = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  StateRecord record;
  std::memcpy(record.bytes.data(), buffer + 20, StateRecord::kSize);
  const Sha1Digest digest = sha1(record.bytes.data(), record.bytes.size());
  if (std::memcmp(digest.data(), buffer, digest.size()) != 0) {
    removeFile(path);
    return std::nullopt;
  }
  return record;
}

std::optional<StateRecord> CDataStore::loadState() {
  platform::MutexLock lock(stateLock_);
  return readStateLocked();
}

template <typename Change>
void CDataStore::writeField(Change change) {
  // One critical section from the read to the write: a writer of another field in between
  // would otherwise write back the value this one read, taking this write back.
  platform::MutexLock lock(stateLock_);
  StateRecord record;
  if (auto valid = readStateLocked()) record = *valid;
  change(record);
  writeFile(statePath(), sha1(record.bytes.data(), record.bytes.size()), record.bytes.data(), record.bytes.size());
}

void CDataStore::writeInt32(std::size_t offset, std::int32_t value) {
  writeField([&](StateRecord& record) { record.setInt32At(offset, value); });
}

void CDataStore::writeDeviceUdid(const std::string& udid40) {
  writeField([&](StateRecord& record) {
    std::memset(record.bytes.data() + StateRecord::kDeviceUdid, 0, StateRecord::kUdidLength);
    std::memcpy(record.bytes.data() + StateRecord::kDeviceUdid, udid40.data(),
                std::min(udid40.size(), StateRecord::kUdidLength));
  });
}

std::size_t CDataStore::loadHistory(UploadHistory& out) {
  platform::MutexLock lock(historyLock_);
  const auto path = historyPath();
  const platform::FileContents read = readOwnFile(path, kMaxHistoryFileSize);
  // Missing or unreadable: nothing loaded, and the file stays.
  if (read.status == platform::ReadStatus::absent || read.status == platform::ReadStatus::error) return 0;
  // Read, or refused (not a regular file, over the cap) like a damaged file: deleted either way.
  removeFile(path);
  if (read.status != platform::ReadStatus::ok) return 0;
  if (read.bytes.size() < 21) return 0;
  const auto* file = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
  const std::uint8_t* body = file + 20;
  const std::size_t bodySize = read.bytes.size() - 20;
  const Sha1Digest digest = sha1(body, bodySize);
  if (std::memcmp(digest.data(), file, digest.size()) != 0 || bodySize < 4) return 0;
  const std::int32_t count = readInt32(body);
  if (count < 1 || count > kMaxHistoryCount) return 0;
  std::size_t offset = 4, loaded = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (bodySize - offset < 4) break;
    const std::int32_t length = readInt32(body + offset);
    if (length < 0 || static_cast<std::size_t>(length) > bodySize - offset - 4) break;
    offset += 4;
    out.emplace_back(body + offset, body + offset + length);
    offset += static_cast<std::size_t>(length);
    loaded += static_cast<std::size_t>(length);
  }
  return loaded;
}

bool CDataStore::saveHistory(UploadHistory& list) {
  platform::MutexLock lock(historyLock_);
  if (list.empty()) return true;
  std::vector<std::uint8_t> body;
  appendInt32(body, static_cast<std::int32_t>(list.size()));
  for (const auto& buffer : list) {
    appendInt32(body, static_cast<std::int32_t>(buffer.size()));
    body.insert(body.end(), buffer.begin(), buffer.end());
  }
  if (!writeFile(historyPath(), sha1(body.data(), body.size()), body.data(), body.size())) return false;
  for (auto& buffer : list) UploadBody().swap(buffer);  // in the file now: released
  return true;
}

}  // namespace tocata::analytics
