#include "analytics/data_store.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "analytics/sha1.h"

namespace tocata::analytics {
namespace {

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

bool writeFile(const std::filesystem::path& path, const Sha1Digest& digest, const std::uint8_t* data,
               std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(digest.data()), static_cast<std::streamsize>(digest.size()));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::uint8_t buffer[kStateFileSize];
  in.read(reinterpret_cast<char*>(buffer), sizeof buffer);
  const bool complete = in.gcount() == static_cast<std::streamsize>(sizeof buffer);
  in.close();
  if (!complete) {
    removeFile(path);
    return std::nullopt;
  }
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
  std::lock_guard lock(stateLock_);
  return readStateLocked();
}

template <typename Change>
void CDataStore::writeField(Change change) {
  StateRecord record;
  {
    std::lock_guard lock(stateLock_);
    if (auto valid = readStateLocked()) record = *valid;
  }
  change(record);
  std::lock_guard lock(stateLock_);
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
  std::lock_guard lock(historyLock_);
  const auto path = historyPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  removeFile(path);
  if (file.size() < 21) return 0;
  const std::uint8_t* body = file.data() + 20;
  const std::size_t bodySize = file.size() - 20;
  const Sha1Digest digest = sha1(body, bodySize);
  if (std::memcmp(digest.data(), file.data(), digest.size()) != 0 || bodySize < 4) return 0;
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

void CDataStore::saveHistory(UploadHistory& list) {
  std::lock_guard lock(historyLock_);
  if (list.empty()) return;
  std::vector<std::uint8_t> body;
  appendInt32(body, static_cast<std::int32_t>(list.size()));
  for (auto& buffer : list) {
    appendInt32(body, static_cast<std::int32_t>(buffer.size()));
    body.insert(body.end(), buffer.begin(), buffer.end());
    UploadBody().swap(buffer);  // released once written into the file's body
  }
  writeFile(historyPath(), sha1(body.data(), body.size()), body.data(), body.size());
}

}  // namespace tocata::analytics
