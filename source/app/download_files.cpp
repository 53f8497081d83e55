/*
 * Keeps the installer's JSON record beside each staged download and decides, from it and from the
 * engines' resume files, what may be resumed, reused or deleted. checkStagedDownload runs before
 * an engine starts: it drops a stale download of another digest or size, refuses foreign entries
 * and writes the record for a fresh one; recordVerified stamps the record once the MD5 matched.
 * Every deletion goes through removeDownload, which first requires a readable record.
 */
#include "app/download_files.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/text_util.h"
#include "platform/file_read.h"
#include "platform/link_safe_files.h"
#include "platform/file_path.h"

namespace tocata::app {
namespace fs = std::filesystem;
namespace {

// The two engines' resume record suffixes, checked alike by name filtering, resume detection,
// foreign detection and removal.
constexpr const char* kResumeSuffixes[] = {".cfg", ".aria2"};
// A record holds a digest, a size and a stamp.
constexpr std::size_t kMaxRecordBytes = 4096;

// Appends to the whole file name instead of replacing its extension: "game.zip" with ".cfg"
// becomes "game.zip.cfg".
fs::path withSuffix(const fs::path& path, const char* suffix) {
  fs::path named = path;
  named += suffix;
  return named;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// symlink_status does not follow links, so a dangling link counts as present; any error other than
// not-found gives type none, which counts as present too.
bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

nlohmann::json stampJson(const platform::FileStamp& s) {
  return {{"device", s.device}, {"inode", s.inode}, {"size", s.size}, {"modifiedNs", s.modifiedNs},
          {"changedNs", s.changedNs}};
}

}  // namespace

// The leading-dot test also rejects "." and ".."; bytes 0x80 and above pass, so UTF-8 names are
// accepted, while "game.zip.aria2" is refused.
bool isPlainDownloadName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.size() > 255) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\') return false;
  }
  for (const char* suffix : kResumeSuffixes) {
    if (endsWith(name, suffix)) return false;
  }
  return !endsWith(name, kDownloadRecordSuffix);
}

bool hasResumeRecord(const fs::path& download) {
  std::error_code ec;
  for (const char* suffix : kResumeSuffixes) {
    if (fs::exists(withSuffix(download, suffix), ec)) return true;
  }
  return false;
}

std::optional<DownloadRecord> readDownloadRecord(const fs::path& download) {
  const auto read = platform::readRegularFile(withSuffix(download, kDownloadRecordSuffix), kMaxRecordBytes,
                                              platform::FollowLinks::no);
  if (read.status != platform::ReadStatus::ok) return std::nullopt;
  // Parsing without exceptions turns malformed text into a discarded value, which fails is_object
  // below; a negative or fractional size fails is_number_unsigned.
  const auto doc = nlohmann::json::parse(read.bytes, nullptr, false);
  if (!doc.is_object() || !doc.contains("md5") || !doc["md5"].is_string() || !doc.contains("size") ||
      !doc["size"].is_number_unsigned()) {
    return std::nullopt;
  }
  DownloadRecord record;
  record.md5 = doc["md5"].get<std::string>();
  record.size = doc["size"].get<std::uint64_t>();
  if (const auto it = doc.find("verified"); it != doc.end() && it->is_object()) {
    // at() throws on a missing member and get() on a wrong type; either leaves verified empty
    // while md5 and size still stand.
    try {
      platform::FileStamp s;
      s.device = it->at("device").get<std::uint64_t>();
      s.inode = it->at("inode").get<std::uint64_t>();
      s.size = it->at("size").get<std::uint64_t>();
      s.modifiedNs = it->at("modifiedNs").get<std::int64_t>();
      s.changedNs = it->at("changedNs").get<std::int64_t>();
      record.verified = s;
    } catch (const nlohmann::json::exception&) {
      // A damaged verified mark only costs a check: the file is read again.
    }
  }
  return record;
}

bool writeDownloadRecord(const fs::path& download, const DownloadRecord& record, std::string& error) {
  nlohmann::json doc = {{"md5", record.md5}, {"size", record.size}};
  if (record.verified) doc["verified"] = stampJson(*record.verified);
  // The record is written through the download's folder with mode 0600, owner-only read and write.
  return platform::writeFileBelow(download.parent_path(), withSuffix(download.filename(), kDownloadRecordSuffix),
                                  doc.dump() + "\n", error, 0600);
}

std::optional<std::string> foreignDownloadProblem(const fs::path& download) {
  // A readable record marks the entries as the installer's; otherwise any of the four names (file,
  // record, two resume records) existing makes them foreign.
  if (readDownloadRecord(download)) return std::nullopt;
  bool taken = present(withSuffix(download, kDownloadRecordSuffix)) || present(download);
  for (const char* suffix : kResumeSuffixes) taken = taken || present(withSuffix(download, suffix));
  if (!taken) return std::nullopt;
  return platform::pathToNarrow(download) + " (or a file beside it) was not put there by this installer and is left as it is; "
                             "move it away and run the installation again";
}

StagedCheck checkStagedDownload(const fs::path& download, const std::string& md5, std::uint64_t size) {
  StagedCheck check;
  auto record = readDownloadRecord(download);
  // Digests compare case-insensitively, so "AF12" matches "af12"; any size difference makes the
  // record stale.
  if (record && (core::asciiLower(record->md5) != core::asciiLower(md5) || record->size != size)) {
    // The installer's download of another release: of no use any more.
    removeDownload(download);
    record.reset();
  }
  if (!record) {
    if (auto problem = foreignDownloadProblem(download)) {
      check.state = StagedDownload::foreign;
      check.ready = false;
      check.error = *problem;
      return check;
    }
    check.state = StagedDownload::absent;
    check.ready = writeDownloadRecord(download, DownloadRecord{md5, size, std::nullopt}, check.error);
    return check;
  }
  // An unreadable stamp, or one differing from the recorded one, leaves the file partial, so it is
  // hashed again rather than used as it is.
  if (record->verified && platform::pathStamp(download) == record->verified) {
    check.state = StagedDownload::verified;
  } else {
    check.state = StagedDownload::partial;
  }
  return check;
}

void recordVerified(const fs::path& download) {
  auto record = readDownloadRecord(download);
  const auto stamp = platform::pathStamp(download);
  if (!record || !stamp) return;
  record->verified = stamp;
  std::string error;
  // Without the mark the next run checks the file again; nothing is lost.
  writeDownloadRecord(download, *record, error);
}

bool removeDownload(const fs::path& download) {
  if (!readDownloadRecord(download)) {
    // Not the installer's: nothing is deleted, and only "nothing there" counts as gone.
    bool there = present(download) || present(withSuffix(download, kDownloadRecordSuffix));
    for (const char* suffix : kResumeSuffixes) there = there || present(withSuffix(download, suffix));
    return !there;
  }
  bool ok = true;
  std::error_code ec;
  // fs::remove reports no error for a missing entry, so absent pieces count as removed; ok gathers
  // each result because ec is reused by the next call.
  fs::remove(download, ec);
  ok = ok && !ec;
  for (const char* suffix : kResumeSuffixes) {
    fs::remove(withSuffix(download, suffix), ec);
    ok = ok && !ec;
  }
  // The record goes last: until then the files beside it are known to be the installer's.
  fs::remove(withSuffix(download, kDownloadRecordSuffix), ec);
  return ok && !ec;
}

}  // namespace tocata::app
