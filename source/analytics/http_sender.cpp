#include "analytics/http_sender.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/guarded_run.h"

namespace tocata::analytics {
namespace {

constexpr std::string_view kExpectedBody = R"({"code":200})";
constexpr std::size_t kBodyCompared = 1023;  // only this much of the answer takes part
constexpr long kPhases = 4;  // resolve, connect, send, receive: each has the time-out

struct Answer {
  std::string body;  // its first kBodyCompared + 1 bytes: enough to tell a longer body
  // What the body callback threw (no memory), carried out of libcurl and rethrown after it.
  platform::ExceptionCarrier failure;
  const std::atomic<bool>* cancelled = nullptr;
  // The Windows client's send and receive time-outs: the exchange ends when no byte has moved
  // either way for this long.
  std::chrono::milliseconds idleLimit{0};
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  curl_off_t lastUp = 0, lastDown = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  const size_t bytes = size * count;
  const bool kept = answer->failure.capture([&] {
    const size_t room = kBodyCompared + 1 - std::min(answer->body.size(), kBodyCompared + 1);
    answer->body.append(data, std::min(bytes, room));
  });
  return kept ? bytes : 0;
}

int onProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  auto* answer = static_cast<Answer*>(user);
  if (answer->cancelled->load()) return 1;
  const auto now = std::chrono::steady_clock::now();
  if (downNow != answer->lastDown || upNow != answer->lastUp) {
    answer->lastDown = downNow;
    answer->lastUp = upNow;
    answer->lastMove = now;
    return 0;
  }
  return now - answer->lastMove > answer->idleLimit ? 1 : 0;
}

std::string hostForUrl(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

}  // namespace

void CHttpSender::configure(std::string host, int port, std::string versionText, std::string hashedKey) {
  platform::MutexLock lock(mutex_);
  host_ = std::move(host);
  port_ = port;
  versionText_ = std::move(versionText);
  hashedKey_ = std::move(hashedKey);
}

int CHttpSender::HttpSend(const UploadBody& body, std::int32_t uploadTime) const {
  if (body.empty() || cancelled_) return -1;
  std::string url, versionText, hashedKey;
  {
    platform::MutexLock lock(mutex_);
    url = "http://" + hostForUrl(host_) + ":" + std::to_string(port_) + "/receiver";
    versionText = versionText_;
    hashedKey = hashedKey_;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return -1;

  const std::string headerLines[] = {
      "x-upload-time: " + std::to_string(uploadTime),
      "Content-Type: application/x-gzip",
      "Content-Encoding: gzip",
      "Content-Length:" + std::to_string(body.size()),
      "SDK-Ver:" + versionText,
      "Hashed-APPKEY:" + hashedKey,
      "Accept:",  // libcurl's own additions that the Windows client does not send
      "Expect:",
  };
  curl_slist* headers = nullptr;
  for (const auto& line : headerLines) {
    curl_slist* next = curl_slist_append(headers, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(headers);
      return -1;
    }
    headers = next;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);

  const long timeoutMs = exiting_ ? exitingTimeoutMs_.load() : timeoutMs_.load();
  Answer answer;
  answer.cancelled = &cancelled_;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "User-Agent");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // The collector is plain HTTP by design (its own host and port); no other protocol, and no
  // redirect is followed (libcurl's default). Refused options mean no exchange.
  if (curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") != CURLE_OK) return -1;
  // Resolve and connect within the time-out; after that, a stall of the same length (nothing
  // sent or received) ends the exchange in the progress callback, and the whole exchange ends
  // after the four phases' time-outs together (a peer sending a byte now and then never stalls).
  if (curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kPhases * timeoutMs) != CURLE_OK) {
    return -1;
  }
  answer.idleLimit = std::chrono::milliseconds(timeoutMs);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &answer);

  const CURLcode rc = curl_easy_perform(h);
  answer.failure.rethrowIfAny();
  if (rc != CURLE_OK) return static_cast<int>(rc);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return -1;
  const char* contentType = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType == nullptr || std::string_view(contentType) != "application/json") return -1;
  if (answer.body != kExpectedBody) return -1;
  return 0;
}

}  // namespace tocata::analytics
