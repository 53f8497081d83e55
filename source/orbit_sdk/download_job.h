#pragma once
// One download the SDK was asked for: the request's members, and the transfer itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tocata::orbit_sdk {

struct DownloadRequest {
  std::string downloadId;
  std::string filePath;   // UTF-8
  std::string url;
  std::string md5;        // lower-case hex, or empty for no check ("NotMD5")
  std::string first, last;
  std::uint64_t size = 0;  // 0: ask the server
  long callbackIntervalMs = 1500;
  long connectTimeoutMs = 60000;
  int threadNum = 3;
  int retry = 5;
  std::uint64_t netLimit = 0;  // bytes per second, 0 for none
  std::uint64_t ramLimit = 0;
  bool isRenew = false, logOpen = false, oversea = false, priorityTask = false, ramMode = false,
       wifiOnly = false;
  int priority = 0;
  std::string projectId, type;
};

// Reads a "download" request; nothing (with the reason) when a member is missing or malformed.
std::optional<DownloadRequest> parseDownloadRequest(const nlohmann::json& doc, std::string& error);

// What the job tells its listener about.
struct JobSink {
  std::function<void(double progress, double speed)> progress;
  std::function<void(int code, const std::string& fileName, const std::string& error)> event;
  std::function<bool()> cancelled;
};

// Failure codes in events (0 and -1 mean no error).
enum JobCode : int {
  kCodeOk = 0,
  kCodeNoError = -1,
  kCodeBadRequest = 2,
  kCodeChecksum = 3,
  kCodeNetwork = 4,
  kCodeFile = 5,
  kCodeNotFound = 6,  // the server does not have the file (HTTP 404 or 410); not retried
  kCodeInternal = 7,  // the download failed on something unexpected (a listener that threw)
};

// Runs the download to its end on the calling thread, sending notifications to `sink`.
void runDownload(const DownloadRequest& request, const JobSink& sink);

}  // namespace tocata::orbit_sdk
