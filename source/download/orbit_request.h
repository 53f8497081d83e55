#pragma once
// The texts exchanged with the download SDK: the requests the engine writes and the two kinds
// of notification it reads.
#include <cstdint>
#include <optional>
#include <string>

namespace tocata::download {

struct OrbitDownloadRequest {
  std::string url;       // UTF-8
  std::string filePath;  // UTF-8
  std::uint64_t size = 0;
  std::string md5;       // empty: the SDK is told not to check
  std::uint32_t downloadId = 0;
};

// Compact JSON, keys in sorted order, every value a string; the flavour decides "oversea" and
// "projectid".
std::string orbitDownloadRequestText(const OrbitDownloadRequest& request);

inline constexpr const char* kOrbitQueueClearRequest = R"({"methodId":"downloadqueueclear"})";
inline constexpr const char* kOrbitCancelRequest = R"({"methodId":"downloadcancel"})";

struct OrbitProgress {
  std::string downloadId;
  double progress = 0.0;  // fraction of the file, 0 to 1
  double speed = 0.0;     // bytes per second
};

struct OrbitEvent {
  std::string downloadId;
  std::string sessionId;
  int code = 11;  // 0 and -1 mean no error
  std::string fileName;
  std::string filePath;
  std::string error;
};

// Nothing when the text is not a JSON object or a key has another type than expected. Absent
// keys take their defaults.
std::optional<OrbitProgress> parseOrbitProgress(const char* text);
std::optional<OrbitEvent> parseOrbitEvent(const char* text);

// The event code of a file the server does not have (HTTP 404 or 410); its "error" says so.
inline constexpr int kOrbitCodeNotFound = 6;
// The event code of a file that cannot be written; its "error" is "cannot write FILE[: WHY]".
inline constexpr int kOrbitCodeFile = 5;

// True for the event names that neither complete nor fail a download.
bool isOrbitMarker(const std::string& fileName);

}  // namespace tocata::download
