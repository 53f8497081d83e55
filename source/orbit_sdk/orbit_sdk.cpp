#include "orbit_sdk/orbit_sdk.h"

#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "orbit_sdk/trusted_certificates.h"
#include "orbit_sdk/utf8_path.h"
#include "platform/guarded_run.h"

namespace tocata::orbit_sdk {

OrbitSdk& OrbitSdk::instance() {
  static OrbitSdk sdk;
  return sdk;
}

OrbitSdk::OrbitSdk() {
  // The library is loaded into programs that may not have set libcurl up: it does so itself
  // (libcurl counts the calls).
  curl_global_init(CURL_GLOBAL_DEFAULT);
  worker_ = std::thread([this] { workerLoop(); });
}

OrbitSdk::~OrbitSdk() {
  {
    platform::MutexLock lock(queueMutex_);
    stopping_ = true;
    queue_.clear();
    cancelledUpTo_ = lastSequence_;
  }
  wake_.notify_all();
  worker_.join();
}

void OrbitSdk::setListener(HalyardOrbit::IHalyardDownloadListener* listener) {
  platform::MutexLock lock(listenerMutex_);
  listener_ = listener;
  // A notification in progress is the worker's own when called from inside it.
  if (std::this_thread::get_id() == worker_.get_id()) return;
  while (inUse_ != nullptr && inUse_ != listener) listenerReleased_.wait(listenerMutex_);
}

template <typename Call>
void OrbitSdk::notify(Call&& call) {
  HalyardOrbit::IHalyardDownloadListener* listener = nullptr;
  {
    platform::MutexLock lock(listenerMutex_);
    listener = listener_;
    if (listener == nullptr) return;
    inUse_ = listener;
  }
  // Released however the call ends.
  struct Release {
    OrbitSdk& sdk;
    ~Release() {
      {
        platform::MutexLock lock(sdk.listenerMutex_);
        sdk.inUse_ = nullptr;
      }
      sdk.listenerReleased_.notify_all();
    }
  } release{*this};
  call(*listener);
}

int OrbitSdk::request(const char* json) {
  if (json == nullptr) return 1;
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return 1;
  auto method = doc.find("methodId");
  if (method == doc.end() || !method->is_string()) return 1;
  const std::string name = method->get<std::string>();
  {
    platform::MutexLock lock(queueMutex_);
    if (name == "download") {
      Item item;
      std::string error;
      if (auto parsed = parseDownloadRequest(doc, error)) {
        item.download = std::move(*parsed);
      } else {
        // Told through the listener like any failure, when the request says whom it is about.
        item.kind = Item::Kind::rejected;
        auto id = doc.find("downloadid");
        if (id != doc.end() && id->is_string()) item.downloadId = id->get<std::string>();
        item.error = error;
      }
      item.sequence = ++lastSequence_;
      queue_.push_back(std::move(item));
    } else if (name == "downloadqueueclear") {
      std::string lastId;
      std::erase_if(queue_, [&](const Item& item) {
        if (item.kind != Item::Kind::download) return false;
        lastId = item.download.downloadId;
        return true;
      });
      Item notice;
      notice.kind = Item::Kind::queueCleared;
      notice.downloadId = lastId;
      queue_.push_back(std::move(notice));
    } else if (name == "downloadcancel") {
      // Ends the download in progress (and any queued so far); later requests are not affected.
      cancelledUpTo_ = lastSequence_;
      return 0;
    } else {
      return 1;
    }
  }
  wake_.notify_one();
  return 0;
}

void OrbitSdk::workerLoop() {
  for (;;) {
    Item item;
    {
      platform::MutexLock lock(queueMutex_);
      while (!stopping_ && queue_.empty()) wake_.wait(queueMutex_);
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Nothing leaves the worker: a notification that throws is noted and the next request is
    // served (a download's own failure is told to the listener in runItem).
    platform::runGuarded("orbit sdk: request", [&] { runItem(item); });
  }
}

void OrbitSdk::runItem(const Item& item) {
  switch (item.kind) {
    case Item::Kind::queueCleared:
      if (!item.downloadId.empty()) sendEvent(item.downloadId, kCodeOk, "__DOWNLOAD_QUEUE_CLEAR__", {}, {});
      break;
    case Item::Kind::rejected:
      sendEvent(item.downloadId, kCodeBadRequest, {}, {}, item.error);
      break;
    case Item::Kind::download: {
      if (item.sequence <= cancelledUpTo_) break;  // cancelled before it began
      const DownloadRequest& request = item.download;
      const std::uint64_t sequence = item.sequence;
      JobSink sink;
      sink.progress = [&](double progress, double speed) { sendProgress(request.downloadId, progress, speed); };
      sink.event = [&](int code, const std::string& fileName, const std::string& error) {
        sendEvent(request.downloadId, code, fileName, request.filePath, error);
      };
      sink.cancelled = [this, sequence] { return sequence <= cancelledUpTo_; };
      // Whatever the download throws (a listener that fails) ends it as failed; the worker goes
      // on with the next request. The failure itself may throw again: it is then only noted.
      platform::runGuarded(
          "orbit sdk: download", [&] { runDownload(request, sink); },
          [&](const std::string& what) {
            const std::string fileName = utf8Text(utf8Path(request.filePath).filename());
            sendEvent(request.downloadId, kCodeInternal, fileName, request.filePath, "the download failed: " + what);
            sendEvent(request.downloadId, kCodeNoError, "__DOWNLOAD_END__", request.filePath, {});
          });
      break;
    }
  }
}

void OrbitSdk::sendProgress(const std::string& downloadId, double progress, double speed) {
  nlohmann::json doc = {{"downloadid", downloadId}, {"progress", progress}, {"speed", speed}};
  const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  notify([&](HalyardOrbit::IHalyardDownloadListener& listener) { listener.onDownloadProgress(text.c_str()); });
}

void OrbitSdk::sendEvent(const std::string& downloadId, int code, const std::string& fileName,
                         const std::string& filePath, const std::string& error) {
  nlohmann::json doc = {{"downloadid", downloadId}, {"sessionid", downloadId}, {"code", code},
                        {"filename", fileName},     {"filepath", filePath},    {"error", error}};
  const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  notify([&](HalyardOrbit::IHalyardDownloadListener& listener) { listener.onDownloadEvent(text.c_str()); });
}

}  // namespace tocata::orbit_sdk

// The library's two entry points are all it shows of itself: exported from the DLL on Windows,
// the only symbols with default visibility in the shared object on Linux.
#ifdef _WIN32
#define TOCATA_ORBIT_EXPORT __declspec(dllexport)
#else
#define TOCATA_ORBIT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TOCATA_ORBIT_EXPORT HalyardOrbit::IHalyardDownloadInterface* HalyardOrbitGetDLInst() {
  // Nothing leaves a C entry point: an SDK that cannot start its worker (no thread) is no SDK,
  // which the caller already handles; a later call tries again.
  HalyardOrbit::IHalyardDownloadInterface* sdk = nullptr;
  tocata::platform::runGuarded("orbit sdk: start", [&] { sdk = &tocata::orbit_sdk::OrbitSdk::instance(); });
  return sdk;
}

extern "C" TOCATA_ORBIT_EXPORT int HalyardOrbitAddTrustedCaFile(const char* pemPath) {
  return tocata::orbit_sdk::addTrustedCaFile(pemPath) ? 0 : 1;
}
