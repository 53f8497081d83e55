#include "download/c_orbit_download.h"

#include <climits>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/deployment.h"
#include "download/orbit_request.h"
#include "net/url_text.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/file_path.h"
#include "platform/guarded_run.h"
#include "platform/shared_library.h"
#include "platform/text.h"

namespace tocata::download {
namespace {

struct LoadedSdk {
  platform::SharedLibrary library;
  HalyardOrbit::IHalyardDownloadInterface* instance = nullptr;
  HalyardOrbitAddTrustedCaFileFunction addTrustedCaFile = nullptr;
  std::string error;
};

// The SDK runs threads of its own, so once loaded it stays loaded until the process ends.
const LoadedSdk* loadSdk(const std::filesystem::path& folder, std::string& error) {
  static platform::Mutex mutex;
  static LoadedSdk* loaded = nullptr;  // intentionally never freed (see above)
  static std::string trusted;          // the CA file handed to the SDK last
  platform::MutexLock lock(mutex);
  if (loaded == nullptr) {
    auto attempt = std::make_unique<LoadedSdk>();
    const std::filesystem::path file =
        (folder.empty() ? std::filesystem::path(".") : folder) / kHalyardOrbitLibraryName;
    if (!attempt->library.open(file, error)) return nullptr;
    auto factory =
        reinterpret_cast<HalyardOrbitGetDLInstFunction>(attempt->library.symbol(kHalyardOrbitGetDLInst));
    attempt->addTrustedCaFile = reinterpret_cast<HalyardOrbitAddTrustedCaFileFunction>(
        attempt->library.symbol(kHalyardOrbitAddTrustedCaFile));
    if (factory != nullptr) attempt->instance = factory();
    if (attempt->instance == nullptr || attempt->addTrustedCaFile == nullptr) {
      error = platform::pathToNarrow(file) + " is not the download SDK";
      return nullptr;
    }
    loaded = attempt.release();
  }
  // The SDK verifies its peers like the installer does, so it needs the deployment's extra CA.
  const std::string caFile = core::deploymentSettings().caFile;
  if (!caFile.empty() && caFile != trusted) {
    loaded->addTrustedCaFile(caFile.c_str());
    trusted = caFile;
  }
  return loaded;
}

// The SDK has one listener for the process, the one registered last. A renewal makes the new
// engine before the old one ends, so an engine that ends takes the listener away only while it
// is still its own: the newer engine goes on hearing the SDK. The lock keeps each look and the
// change it leads to together. Engines are never made or ended from inside a notification (the
// controller posts every report on), so the SDK's notification lock is never waited for here by
// a thread that a notification waits for.
class ListenerRegistration {
 public:
  static ListenerRegistration& instance() {
    static ListenerRegistration registration;
    return registration;
  }
  void take(HalyardOrbit::IHalyardDownloadInterface& sdk, HalyardOrbit::IHalyardDownloadListener* listener)
      EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    sdk.setListener(listener);
    current_ = listener;
  }
  // After this returns the SDK no longer calls `listener` (see setListener).
  void giveUp(HalyardOrbit::IHalyardDownloadInterface& sdk, HalyardOrbit::IHalyardDownloadListener* listener)
      EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    if (current_ != listener) return;  // a newer engine's listener replaced it already
    sdk.setListener(nullptr);
    current_ = nullptr;
  }

 private:
  platform::Mutex mutex_;
  HalyardOrbit::IHalyardDownloadListener* current_ GUARDED_BY(mutex_) = nullptr;
};

int clampToInt(double value, int low, int high) {
  if (!(value >= low)) return low;  // also NaN
  if (value >= high) return high;
  return static_cast<int>(value);
}

}  // namespace

void COrbitListener::onDownloadProgress(const char* json) { owner_->handleProgress(json); }
void COrbitListener::onDownloadEvent(const char* json) { owner_->handleEvent(json); }

COrbitDownload::COrbitDownload(IDownloadCallBack* callback, IDownloadStateCallBack* stateCallback,
                               std::filesystem::path sdkFolder)
    : callback_(callback), stateCallback_(stateCallback), listener_(std::make_unique<COrbitListener>(this)) {
  if (const LoadedSdk* sdk = loadSdk(sdkFolder, sdkError_)) sdk_ = sdk->instance;
  if (sdk_ != nullptr) ListenerRegistration::instance().take(*sdk_, listener_.get());
}

COrbitDownload::~COrbitDownload() {
  const bool inFlight = running_.exchange(false);
  if (sdk_ != nullptr) {
    // Only a download of this engine's own is ended: the SDK's stop requests end whatever it
    // holds, a newer engine's download included.
    if (inFlight) sendStopRequests();
    // After this returns the SDK no longer calls the listener, so it can go. A listener that a
    // newer engine replaced is not called either: it is no longer registered.
    ListenerRegistration::instance().giveUp(*sdk_, listener_.get());
  }
  if (failureReporter_.joinable()) failureReporter_.join();
  listener_.reset();
}

void COrbitDownload::start(const std::string& url, const std::u16string& path, std::uint64_t size,
                           const std::string& md5) {
  stop();
  {
    platform::MutexLock lock(fieldsMutex_);
    url_ = url;
    path_ = path;
    size_ = size;
    md5_ = md5;
    failure_ = addressFailure(url);
  }
  if (failureReporter_.joinable()) failureReporter_.join();
  if (const EngineFailure refused = failure(); sdk_ == nullptr || refused.failed()) {
    // No request for an address that is not downloaded.
    if (sdk_ != nullptr) platform::debugOutput("download: " + refused.text);
    // Without its library this engine can do nothing; the controller moves to the next one.
    if (stateCallback_ != nullptr && callback_ != nullptr) {
      try {
        failureReporter_ = std::thread([this] {
          // Nothing is left to tell when the report itself fails: it is only noted.
          platform::runGuarded("download: sdk engine failure report", [this] { stateCallback_->onEngineFailed(); });
        });
      } catch (const std::system_error&) {
        // No thread to report from: told from here, which the controller handles as well.
        platform::debugOutput("download: no thread to report that the SDK engine cannot run");
        stateCallback_->onEngineFailed();
      }
    }
    return;
  }
  sendDownloadRequest();
}

void COrbitDownload::stop() {
  running_ = false;
  if (sdk_ != nullptr) sendStopRequests();
}

void COrbitDownload::resume(bool retry) {
  if (!retry) return;
  std::string url, md5;
  std::u16string path;
  std::uint64_t size = 0;
  {
    platform::MutexLock lock(fieldsMutex_);
    url = url_;
    path = path_;
    size = size_;
    md5 = md5_;
  }
  start(url, path, size, md5);
}

int COrbitDownload::connectionCount() { return running_ ? 1 : 0; }

EngineFailure COrbitDownload::failure() {
  platform::MutexLock lock(fieldsMutex_);
  return failure_;
}

std::string COrbitDownload::lastProblem() {
  platform::MutexLock lock(fieldsMutex_);
  return lastProblem_;
}

void COrbitDownload::sendStopRequests() {
  sdk_->request(kOrbitQueueClearRequest);
  sdk_->request(kOrbitCancelRequest);
}

void COrbitDownload::sendDownloadRequest() {
  OrbitDownloadRequest request;
  {
    platform::MutexLock lock(fieldsMutex_);
    // The URL is kept as the UTF-8 it came in; a detour through the locale's character set
    // could only lose characters.
    request.url = url_;
    request.filePath = platform::utf16ToUtf8(path_);
    request.size = size_;
    request.md5 = md5_;
  }
  request.downloadId = static_cast<std::uint32_t>(platform::tickCount());
  running_ = true;
  sdk_->request(orbitDownloadRequestText(request).c_str());
}

std::string COrbitDownload::currentName() {
  platform::MutexLock lock(fieldsMutex_);
  return platform::utf16ToLocale(path_);
}

void COrbitDownload::handleProgress(const char* json) {
  auto progress = parseOrbitProgress(json);
  if (!progress || progress->downloadId.empty() || callback_ == nullptr) return;
  const int percent = clampToInt(std::trunc(progress->progress * 100.0), 0, 100);
  const int speed = clampToInt(progress->speed, 0, INT_MAX);
  callback_->onProgress(percent, speed, currentName());
}

void COrbitDownload::handleEvent(const char* json) {
  auto event = parseOrbitEvent(json);
  if (!event || event->downloadId.empty()) return;
  if (event->code != 0 && event->code != -1) {
    running_ = false;
    if (event->code == kOrbitCodeNotFound || event->code == kOrbitCodeFile) {
      // The server does not have the file, or it cannot be written here: the SDK's words ("not
      // found (HTTP 404)", "cannot write FILE: No space left on device") are the reason the
      // controller gives, not a lost connection.
      const bool notFound = event->code == kOrbitCodeNotFound;
      platform::MutexLock lock(fieldsMutex_);
      failure_ = {notFound ? FailureKind::notFound : FailureKind::cannotWrite,
                  event->error.empty() ? (notFound ? "not found" : "cannot write " + platform::utf16ToUtf8(path_))
                                       : event->error};
    }
    if (!event->error.empty()) {
      platform::MutexLock lock(fieldsMutex_);
      lastProblem_ = net::urlHost(url_) + ": " + event->error;
    }
    if (callback_ != nullptr && stateCallback_ != nullptr) stateCallback_->onEngineFailed();
    return;
  }
  if (isOrbitMarker(event->fileName)) return;
  running_ = false;
  if (callback_ != nullptr) callback_->onFinished(currentName());
}

}  // namespace tocata::download
