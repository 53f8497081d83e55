#include "download/segment_task.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "net/curl_handle.h"
#include "platform/debug_output.h"
#include "platform/system_error_text.h"

namespace tocata::download {

namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The first byte of "bytes FIRST-LAST/TOTAL"; nothing when the value has another form.
std::optional<std::uint64_t> contentRangeFirst(std::string_view value) {
  value = trim(value);
  if (!startsWithNoCase(value, "bytes ")) return std::nullopt;
  value = trim(value.substr(6));
  std::uint64_t first = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), first);
  if (error != std::errc() || end == value.data() + value.size() || *end != '-') return std::nullopt;
  return first;
}

}  // namespace

SegmentTask::SegmentTask(std::shared_ptr<DownloadWriter> writer, IDownloadCallBack* owner,
                         SegmentTaskSettings settings)
    : writer_(std::move(writer)), owner_(owner), settings_(std::move(settings)) {}

std::string SegmentTask::rangeText(const Segment& segment) {
  return std::to_string(segment.start + segment.seek) + "-" + std::to_string(segment.start + segment.length);
}

void SegmentTask::stop() {
  stop_ = true;
  if (writer_) writer_->close();
}

bool SegmentTask::fetch(const std::string& url, const Segment& segment) {
  segment_ = segment;
  contentRange_.clear();
  answerChecked_ = false;
  answerRejected_ = false;
  received_ = 0;
  writeFailure_.clear();
  problem_.clear();
  // A ranged request asks for the rest of the segment and the first byte of the next one; an
  // unranged one for the whole file, when its size is known.
  if (segment_.ranged) {
    allowed_ = segment_.length - std::min(segment_.seek, segment_.length) + 1;
  } else {
    allowed_ = segment_.length > 0 ? segment_.length : std::numeric_limits<std::uint64_t>::max();
  }

  net::CurlHandle handle = net::newCurlHandle();  // NOSIGNAL and TLS verification set
  if (!handle) return false;
  CURL* curl = handle.get();
  handle_ = curl;
  const bool configured =
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &SegmentTask::writeBody) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, this) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &SegmentTask::readHeader) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, this) == CURLE_OK &&
      // https only, for the address and every redirect: no answer moves the file to plain http.
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings_.lowSpeedBytesPerSecond) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings_.lowSpeedTimeSeconds) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds) == CURLE_OK;
  if (!configured) {
    handle_ = nullptr;
    return false;
  }
  // Options whose refusal does not stop the transfer.
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Downloader/1.0");
  // Bigger blocks mean fewer callbacks, locks and positional writes per megabyte.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (!settings_.referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, settings_.referer.c_str());
  // The progress tick lets stop() end a transfer that receives nothing.
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &SegmentTask::onTick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const std::string range = rangeText(segment_);
  if (segment_.ranged) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());

  if (owner_) owner_->onStart(segment_.identifier);
  if (stop_) {
    handle_ = nullptr;
    return false;
  }
  status_.store(0);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0) status_.store(status);
  handle_ = nullptr;
  // What a report threw inside a callback goes on from here, outside libcurl's frames.
  callbackFailure_.rethrowIfAny();
  if (stop_) return true;  // a stopped transfer is not a failure
  if (result != CURLE_OK) {
    problem_ = answerRejected_ && status != 0 ? "HTTP " + std::to_string(status) : curl_easy_strerror(result);
    return false;
  }
  // A successful transfer without any body (an empty file, or a range that had nothing left)
  // still has to be the answer asked for.
  if (!answerChecked_ && !acceptAnswer()) {
    problem_ = "HTTP " + std::to_string(status_.load());
    return false;
  }
  if (segment_.ranged && segment_.seek < segment_.length) {
    problem_ = "the server ended a range early";
    return false;
  }
  if (owner_) owner_->onFinished(segment_.identifier);
  return true;
}

bool SegmentTask::acceptAnswer() {
  answerChecked_ = true;
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &status);
  status_.store(status);
  if (segment_.ranged) {
    // Only a partial answer starting where we asked is our range; a 200 carries the whole file
    // from byte 0 and an error status carries an error page.
    const auto first = contentRangeFirst(contentRange_);
    answerRejected_ = status != 206 || !first || *first != segment_.start + segment_.seek;
  } else {
    answerRejected_ = status < 200 || status > 299;
  }
  return !answerRejected_;
}

// libcurl's callbacks: C code calls them, so nothing may leave them by an exception; what the
// work throws is carried out of the transfer (it ends at once) and rethrown by fetch.
std::size_t SegmentTask::readHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto* task = static_cast<SegmentTask*>(target);
  std::size_t taken = 0;
  if (!task->callbackFailure_.capture([&] { taken = task->takeHeader(std::string_view(data, size * count)); })) return 0;
  return taken;
}

std::size_t SegmentTask::writeBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto* task = static_cast<SegmentTask*>(target);
  std::size_t taken = 0;
  if (!task->callbackFailure_.capture([&] { taken = task->takeBody(data, size * count); })) return 0;
  return taken;
}

std::size_t SegmentTask::takeHeader(std::string_view line) {
  if (startsWithNoCase(line, "HTTP/")) {
    contentRange_.clear();  // a new response head (after a redirect or 100-continue)
  } else if (startsWithNoCase(line, "content-range:")) {
    contentRange_ = std::string(trim(line.substr(14)));
  }
  return line.size();
}

std::size_t SegmentTask::takeBody(char* data, std::size_t bytes) {
  if (stop_) return 0;
  if (!answerChecked_ && !acceptAnswer()) return 0;
  received_ += bytes;
  if (received_ > allowed_) {
    // A server that sends more than it was asked for (say, one that never ends the body) fails
    // the attempt: nothing past the declared size is written.
    platform::debugOutput("download: more bytes than asked for; the attempt fails");
    return 0;
  }
  Segment& segment = segment_;
  std::size_t useful = bytes;
  if (segment.ranged) {
    // Bytes past the segment belong to the next one, which receives them itself.
    useful = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, segment.length - segment.seek));
  }
  if (useful > 0) {
    platform::clearSystemError();
    if (!writer_ || !writer_->writeAt(segment.start + segment.seek, data, useful)) {
      // Abort: bytes that did not reach the file must not be counted as received. A write the
      // system refused is named; a writer closed by a stop or a new file refused without a call.
      if (!stop_) writeFailure_ = platform::systemErrorText();
      return 0;
    }
    segment.seek += useful;
    if (owner_) owner_->onProgressBytes(useful, segment.identifier);
  }
  return stop_ ? 0 : bytes;
}

int SegmentTask::onTick(void* target, long long, long long, long long, long long) {
  return static_cast<SegmentTask*>(target)->stop_ ? 1 : 0;
}

}  // namespace tocata::download
