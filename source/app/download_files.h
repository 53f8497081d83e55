#pragma once
// The downloads in the staging folder, the resume records the engines keep next to them
// (".cfg" of the segmented downloader, ".aria2" of the external program), and the installer's
// own record of each (".tocata-download"): written before an engine first writes the file, it
// proves the file is the installer's, and once the MD5 matched it names the verified state of
// the file. A file without that record is never opened, taken over or deleted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stamp.h"

namespace tocata::app {

inline constexpr const char* kDownloadRecordSuffix = ".tocata-download";

// A name from a release document that may name a download in the staging folder: a plain file
// name, not hidden (no clash with the installer's own files there), not ending in a record
// suffix of the installer or its engines.
bool isPlainDownloadName(std::string_view name);

// A file with an engine's resume record beside it is not finished yet.
bool hasResumeRecord(const std::filesystem::path& download);

struct DownloadRecord {
  std::string md5;          // the release's digest the file is downloaded for
  std::uint64_t size = 0;   // its announced size (0: unknown)
  std::optional<platform::FileStamp> verified;  // the file's state when its MD5 matched
};

std::optional<DownloadRecord> readDownloadRecord(const std::filesystem::path& download);
// Written whole or not at all; false with the reason in `error`.
bool writeDownloadRecord(const std::filesystem::path& download, const DownloadRecord& record, std::string& error);

// Why the staging folder's entries under a download's name are not the installer's (something
// is there, but no record of the installer's), or nothing.
std::optional<std::string> foreignDownloadProblem(const std::filesystem::path& download);

// What the staging folder holds under a download's name, before an engine is started.
enum class StagedDownload {
  absent,    // nothing: a fresh download (the record is written first)
  partial,   // the installer's, not verified: resumed by its engine, or checked when finished
  verified,  // the installer's, its MD5 matched and the file is unchanged since: used as it is
  foreign,   // something the installer did not put there: left alone, never used
};

// Looks at the staging folder for one release file. A record for another digest or size (a
// newer release) is the installer's own stale download: deleted, then `absent`. With `absent`
// the record is already written (false `ready` and the reason in `error` when it cannot be).
struct StagedCheck {
  StagedDownload state = StagedDownload::absent;
  bool ready = true;
  std::string error;
};
StagedCheck checkStagedDownload(const std::filesystem::path& download, const std::string& md5, std::uint64_t size);

// Marks the installer's record of `download` verified with the file's present state.
void recordVerified(const std::filesystem::path& download);

// Deletes the download, every engine's resume record and the installer's record, but only when
// that record is there (the file is the installer's); false when something that is there could
// not go, or the file is not the installer's.
bool removeDownload(const std::filesystem::path& download);

}  // namespace tocata::app
