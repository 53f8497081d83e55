#include "orbit_sdk/download_job.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "orbit_sdk/trusted_certificates.h"
#include "orbit_sdk/utf8_path.h"
#include "platform/guarded_run.h"

namespace tocata::orbit_sdk {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

bool readText(const Json& doc, const char* key, std::string& out, std::string& error) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) {
    error = std::string("\"") + key + "\" is missing or not a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

template <typename Number>
bool readNumber(const Json& doc, const char* key, Number& out, std::string& error) {
  std::string text;
  if (!readText(doc, key, text, error)) return false;
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used != text.size() || value < 0) throw std::invalid_argument(key);
    out = static_cast<Number>(value);
    return true;
  } catch (const std::exception&) {
    error = std::string("\"") + key + "\" is not a number: " + text;
    return false;
  }
}

bool readFlag(const Json& doc, const char* key, bool& out, std::string& error) {
  std::string text;
  if (!readText(doc, key, text, error)) return false;
  if (text != "true" && text != "false" && text != "1" && text != "0") {
    error = std::string("\"") + key + "\" is not a flag: " + text;
    return false;
  }
  out = text == "true" || text == "1";
  return true;
}

void log(const DownloadRequest& request, const std::string& line) {
  // "logopen" asks for a log; the SDK writes it to the debug stream only when one is wanted.
  static const bool wanted = [] {
    const char* value = std::getenv("TOCATA_DEBUG");
    return value != nullptr && std::string(value) == "1";
  }();
  if (request.logOpen && wanted) std::fprintf(stderr, "orbit-sdk %s: %s\n", request.downloadId.c_str(), line.c_str());
}

std::string fileMd5(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  // Hex digits written here rather than with the installer's core/text_util: this library links
  // none of the installer's libraries.
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// The SDK library is built without the installer's libraries, so it keeps its own copy of the
// settings every installer handle shares (net/curl_handle.cpp): https only, limits, stop.
constexpr long kLowSpeedBytesPerSecond = 1024;
constexpr long kLowSpeedSeconds = 60;
constexpr long kProbeAfterConnectMs = 30000;  // a header-only request's whole limit, after connecting

// False when an option is refused: such a handle must not be used.
bool commonOptions(CURL* easy, const DownloadRequest& request, long speedLimit) {
  // A transfer slower than 1 KiB/s for a minute counts as failed and is retried; under a speed
  // cap the bound is half the cap, so the cap alone never trips it.
  const long lowSpeed = speedLimit > 0 ? std::clamp(speedLimit / 2, 1L, kLowSpeedBytesPerSecond) : kLowSpeedBytesPerSecond;
  const CURLcode codes[] = {
      curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()),
      // https only, also after a redirect: no answer can move the transfer to plain http.
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"),
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L),
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L),
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs),
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeed),
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds),
  };
  for (CURLcode rc : codes) {
    if (rc != CURLE_OK) return false;
  }
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "HalyardOrbit/1.0");
  applyTrustedCertificates(easy);
  return true;
}

struct Probe {
  bool ok = false;
  std::uint64_t size = 0;  // 0: unknown
  bool ranges = false;
  long notFound = 0;  // 404 or 410: the server does not have the file
  std::string error;
  tocata::platform::ExceptionCarrier callbackFailure;  // rethrown once libcurl has returned
};

bool isNotFound(long status) { return status == 404 || status == 410; }

std::string notFoundText(long status) { return "not found (HTTP " + std::to_string(status) + ")"; }

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// libcurl's callbacks are called from C code: what their work throws is carried out of the
// transfer (returning 0 ends it) and rethrown once libcurl has returned.
std::size_t probeHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* result = static_cast<Probe*>(user);
  const bool taken = result->callbackFailure.capture([&] {
    std::string line(data, size * count);
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (line.rfind("accept-ranges:", 0) == 0 && line.find("bytes") != std::string::npos) result->ranges = true;
  });
  return taken ? size * count : 0;
}

// Ends a blocking transfer within about a second of a cancel.
int answerCancel(void* sink, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const JobSink*>(sink)->cancelled() ? 1 : 0;
}

Probe probe(const DownloadRequest& request, const JobSink& sink) {
  Probe result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy || !commonOptions(easy.get(), request, 0) ||
      curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, request.connectTimeoutMs + kProbeAfterConnectMs) != CURLE_OK ||
      curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, &answerCancel) != CURLE_OK ||
      curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, const_cast<JobSink*>(&sink)) != CURLE_OK ||
      curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L) != CURLE_OK) {
    result.error = "the transfer cannot be set up";
    return result;
  }
  curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &probeHeader);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &result);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discardBody);
  const CURLcode rc = curl_easy_perform(easy.get());
  result.callbackFailure.rethrowIfAny();
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    result.error = curl_easy_strerror(rc);
    return result;
  }
  if (isNotFound(status)) {
    result.notFound = status;
    result.error = notFoundText(status);
    return result;
  }
  if (status != 200) {
    result.error = "HTTP " + std::to_string(status);
    return result;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  result.size = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  result.ok = true;
  return result;
}

// One connection's share of the file: [begin, end), end 0 for "to the end" (size unknown).
struct Range {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t next = 0;  // first byte not yet written
  int attempts = 0;
  bool done = false;
  bool badStatus = false;
  long status = 0;  // of the last answer
  CURL* easy = nullptr;
  std::fstream* file = nullptr;
  std::uint64_t* received = nullptr;
  bool fileError = false;
  std::string fileErrorText;  // the system's words for a refused write
  tocata::platform::ExceptionCarrier callbackFailure;  // rethrown once libcurl has returned
};

// "cannot write PATH: WHY" with the system's words for the error the last failed call left.
std::string cannotWrite(const std::string& path, int error) {
  return "cannot write " + path + (error != 0 ? ": " + std::generic_category().message(error) : std::string());
}

std::size_t takeRangeBytes(Range* range, char* data, std::size_t bytes);

std::size_t writeRange(char* data, std::size_t size, std::size_t count, void* user) {
  auto* range = static_cast<Range*>(user);
  std::size_t taken = 0;
  if (!range->callbackFailure.capture([&] { taken = takeRangeBytes(range, data, size * count); })) return 0;
  return taken;
}

std::size_t takeRangeBytes(Range* range, char* data, std::size_t bytes) {
  long status = 0;
  curl_easy_getinfo(range->easy, CURLINFO_RESPONSE_CODE, &status);
  // A server that ignores the range would write the file's start at this range's place.
  const bool ranged = range->next != 0 || range->end != 0;
  if (ranged ? status != 206 : (status != 200 && status != 206)) {
    range->badStatus = true;
    return 0;
  }
  std::uint64_t take = bytes;
  if (range->end != 0) take = std::min<std::uint64_t>(take, range->end - range->next);
  errno = 0;
  range->file->seekp(static_cast<std::streamoff>(range->next));
  range->file->write(data, static_cast<std::streamsize>(take));
  // A buffered stream may hold the bytes back: they reach the file now, so a refusal (a full
  // disk, a file too large) shows at this write and not at the close.
  range->file->flush();
  if (!*range->file) {
    range->fileError = true;
    range->fileErrorText = std::generic_category().message(errno);
    if (errno == 0) range->fileErrorText.clear();
    return 0;
  }
  range->next += take;
  *range->received += take;
  return bytes;
}

// False when the transfer cannot be set up (nothing is left running for the range).
bool startRange(CURLM* multi, Range& range, const DownloadRequest& request, long speedLimit) {
  range.easy = curl_easy_init();
  if (range.easy == nullptr) return false;
  if (!commonOptions(range.easy, request, speedLimit)) {
    curl_easy_cleanup(range.easy);
    range.easy = nullptr;
    return false;
  }
  if (range.next != 0 || range.end != 0) {
    std::string rangeText = std::to_string(range.next) + "-";
    if (range.end != 0) rangeText += std::to_string(range.end - 1);
    curl_easy_setopt(range.easy, CURLOPT_RANGE, rangeText.c_str());  // copied by libcurl
  }
  if (speedLimit > 0) curl_easy_setopt(range.easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(speedLimit));
  curl_easy_setopt(range.easy, CURLOPT_WRITEFUNCTION, &writeRange);
  curl_easy_setopt(range.easy, CURLOPT_WRITEDATA, &range);
  curl_easy_setopt(range.easy, CURLOPT_PRIVATE, &range);
  if (curl_multi_add_handle(multi, range.easy) != CURLM_OK) {
    curl_easy_cleanup(range.easy);
    range.easy = nullptr;
    return false;
  }
  return true;
}

void endRange(CURLM* multi, Range& range) {
  if (range.easy == nullptr) return;
  curl_multi_remove_handle(multi, range.easy);
  curl_easy_cleanup(range.easy);
  range.easy = nullptr;
}

}  // namespace

std::optional<DownloadRequest> parseDownloadRequest(const Json& doc, std::string& error) {
  DownloadRequest r;
  std::string text;
  if (!readText(doc, "downloadid", r.downloadId, error) || r.downloadId.empty()) {
    if (error.empty()) error = "\"downloadid\" is empty";
    return std::nullopt;
  }
  auto files = doc.find("downfile");
  if (files == doc.end() || !files->is_array() || files->size() != 1 || !(*files)[0].is_object()) {
    error = "\"downfile\" must hold one object";
    return std::nullopt;
  }
  const Json& file = (*files)[0];
  if (!readText(file, "filepath", r.filePath, error) || !readText(file, "targeturl", r.url, error) ||
      !readText(file, "md5", r.md5, error) || !readText(file, "first", r.first, error) ||
      !readText(file, "last", r.last, error) || !readNumber(file, "size", r.size, error)) {
    return std::nullopt;
  }
  if (r.filePath.empty() || r.url.empty()) {
    error = "\"filepath\" and \"targeturl\" must not be empty";
    return std::nullopt;
  }
  if (r.md5 == "NotMD5") {
    r.md5.clear();
  } else {
    std::transform(r.md5.begin(), r.md5.end(), r.md5.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (r.md5.size() != 32 || r.md5.find_first_not_of("0123456789abcdef") != std::string::npos) {
      error = "\"md5\" is neither 32 hex digits nor NotMD5";
      return std::nullopt;
    }
  }
  if (!readNumber(doc, "callback_interval", r.callbackIntervalMs, error) ||
      !readNumber(doc, "connect_timeout", r.connectTimeoutMs, error) ||
      !readNumber(doc, "threadnum", r.threadNum, error) || !readNumber(doc, "retry", r.retry, error) ||
      !readNumber(doc, "netlimit", r.netLimit, error) || !readNumber(doc, "ramlimit", r.ramLimit, error) ||
      !readNumber(doc, "priority", r.priority, error) || !readFlag(doc, "isrenew", r.isRenew, error) ||
      !readFlag(doc, "logopen", r.logOpen, error) || !readFlag(doc, "oversea", r.oversea, error) ||
      !readFlag(doc, "priority_task", r.priorityTask, error) || !readFlag(doc, "rammode", r.ramMode, error) ||
      !readFlag(doc, "wifionly", r.wifiOnly, error) || !readText(doc, "projectid", r.projectId, error) ||
      !readText(doc, "type", r.type, error)) {
    return std::nullopt;
  }
  r.threadNum = std::clamp(r.threadNum, 1, 16);
  r.retry = std::clamp(r.retry, 0, 100);
  r.callbackIntervalMs = std::clamp(r.callbackIntervalMs, 10L, 60000L);
  if (r.connectTimeoutMs <= 0) r.connectTimeoutMs = 60000;
  return r;
}

void runDownload(const DownloadRequest& request, const JobSink& sink) {
  const std::filesystem::path target = utf8Path(request.filePath);
  const std::string fileName = utf8Text(target.filename());
  auto fail = [&](int code, const std::string& error) {
    log(request, "failed: " + error);
    sink.event(code, fileName, error);
    sink.event(kCodeNoError, "__DOWNLOAD_END__", {});
  };
  sink.event(kCodeOk, "__DOWNLOAD_START__", {});
  sink.event(kCodeOk, "__DOWNLOAD_CONFIG__", {});
  log(request, "download " + request.url + " to " + request.filePath);

  // A file already there with the expected digest needs no transfer.
  std::error_code ec;
  if (!request.md5.empty() && std::filesystem::is_regular_file(target, ec)) {
    sink.event(kCodeOk, "__DOWNLOAD_LOCAL_CHECK__", {});
    if (fileMd5(target) == request.md5) {
      sink.progress(1.0, 0.0);
      sink.event(kCodeOk, fileName, {});
      sink.event(kCodeOk, "__DOWNLOAD_END__", {});
      return;
    }
  }

  sink.event(kCodeOk, "__DOWNLOAD_REQUEST_START__", {});
  Probe info;
  for (int attempt = 0; attempt <= request.retry && !sink.cancelled(); ++attempt) {
    if (attempt > 0) sink.event(kCodeOk, "__DOWNLOAD_RETRY__", {});
    info = probe(request, sink);
    if (info.ok || info.notFound != 0) break;  // no retry brings a file the server does not have
  }
  if (sink.cancelled()) {
    sink.event(kCodeNoError, "__DOWNLOAD_END__", {});
    return;
  }
  if (!info.ok) return fail(info.notFound != 0 ? kCodeNotFound : kCodeNetwork, info.error);

  std::filesystem::create_directories(target.parent_path(), ec);
  errno = 0;
  std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file) return fail(kCodeFile, cannotWrite(request.filePath, errno));

  // Split into one range per connection when the server serves ranges and the size is known.
  std::vector<Range> ranges;
  const std::uint64_t size = info.size;
  const auto connections = static_cast<std::uint64_t>(request.threadNum);
  if (info.ranges && size > 0 && connections > 1) {
    const std::uint64_t share = std::max<std::uint64_t>(size / connections, 1);
    for (std::uint64_t begin = 0; begin < size; begin += share) {
      Range r;
      r.begin = r.next = begin;
      r.end = std::min(size, begin + share);
      if (size - r.end < share) r.end = size;  // the last range takes the rest
      ranges.push_back(r);
      if (r.end == size) break;
    }
  } else {
    ranges.emplace_back();
  }
  std::uint64_t received = 0;
  for (auto& r : ranges) {
    r.file = &file;
    r.received = &received;
  }
  const long speedLimit =
      request.netLimit > 0 ? static_cast<long>(std::max<std::uint64_t>(request.netLimit / ranges.size(), 1)) : 0;

  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  // The transfers end however this function is left, an exception included.
  struct EndRanges {
    CURLM* multi;
    std::vector<Range>& ranges;
    ~EndRanges() {
      for (auto& r : ranges) endRange(multi, r);
    }
  } endRanges{multi.get(), ranges};
  auto lastReport = Clock::now();
  std::uint64_t lastReceived = 0;
  std::string failure;
  int failureCode = kCodeOk;
  bool cancelled = false;
  int active = static_cast<int>(ranges.size());
  for (auto& r : ranges) {
    if (!startRange(multi.get(), r, request, speedLimit)) {
      failureCode = kCodeNetwork;
      failure = "the transfer cannot be set up";
      active = 0;
      break;
    }
  }
  while (active > 0) {
    if (sink.cancelled()) {
      cancelled = true;
      break;
    }
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    for (auto& r : ranges) r.callbackFailure.rethrowIfAny();
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Range* range = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&range));
      const CURLcode rc = msg->data.result;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &range->status);
      endRange(multi.get(), *range);
      const bool complete = rc == CURLE_OK && (range->end == 0 || range->next >= range->end);
      if (complete) {
        range->done = true;
        --active;
        continue;
      }
      if (range->fileError) {
        failureCode = kCodeFile;
        failure = "cannot write " + request.filePath +
                  (range->fileErrorText.empty() ? std::string() : ": " + range->fileErrorText);
        active = 0;
        break;
      }
      if (isNotFound(range->status)) {  // taken away since the probe
        failureCode = kCodeNotFound;
        failure = notFoundText(range->status);
        active = 0;
        break;
      }
      // A whole-file transfer without ranges cannot continue where it stopped.
      if (range->end == 0 && !info.ranges) {
        range->next = 0;
        received = 0;
      }
      if (++range->attempts > request.retry) {
        failureCode = kCodeNetwork;
        failure = range->badStatus ? "the server answered a range request with the wrong status"
                                   : std::string(curl_easy_strerror(rc));
        active = 0;
        break;
      }
      range->badStatus = false;
      sink.event(kCodeOk, "__DOWNLOAD_RETRY__", {});
      log(request, "retrying from byte " + std::to_string(range->next));
      if (!startRange(multi.get(), *range, request, speedLimit)) {
        failureCode = kCodeNetwork;
        failure = "the transfer cannot be set up";
        active = 0;
        break;
      }
    }
    if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReport).count();
    if (elapsed >= request.callbackIntervalMs) {
      const double speed = static_cast<double>(received - lastReceived) * 1000.0 / static_cast<double>(elapsed);
      sink.progress(size > 0 ? static_cast<double>(received) / static_cast<double>(size) : 0.0, speed);
      lastReport = now;
      lastReceived = received;
    }
  }
  for (auto& r : ranges) endRange(multi.get(), r);
  file.close();

  if (cancelled) {
    log(request, "cancelled");
    sink.event(kCodeNoError, "__DOWNLOAD_END__", {});
    return;
  }
  if (failureCode != kCodeOk || file.fail()) {
    // A file that never received a byte holds nothing worth keeping.
    if (received == 0) std::filesystem::remove(target, ec);
    if (failureCode != kCodeOk) return fail(failureCode, failure);
    return fail(kCodeFile, "cannot write " + request.filePath);
  }
  if (!request.md5.empty()) {
    const std::string actual = fileMd5(target);
    if (actual != request.md5) {
      std::filesystem::remove(target, ec);  // a wrong file must not pass for the right one
      return fail(kCodeChecksum, "MD5 " + actual + " differs from the expected " + request.md5);
    }
  }
  sink.progress(1.0, 0.0);
  log(request, "completed");
  sink.event(kCodeOk, fileName, {});
  sink.event(kCodeOk, "__DOWNLOAD_END__", {});
}

}  // namespace tocata::orbit_sdk
