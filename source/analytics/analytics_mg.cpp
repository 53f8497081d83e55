/*
 * Runs the SDK's lifecycle: AppLaunch, under the lifecycle lock, loads stored state into the app
 * info, sessions and upload control, configures the cipher and sender and starts the watcher;
 * AppExit records a last event, then shuts these parts down and releases the data store.
 * AppTrackEx hands events to the session manager only while launched and not exited, reading both
 * atomics without the lock. An instance launches at most once, since AppLaunch returns at once
 * after an exit.
 */
#include "analytics/analytics_mg.h"

#include "analytics/device_description.h"
#include "analytics/sdk_log.h"
#include "analytics/tally_folders.h"
#include "core/deployment.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace tocata::analytics {
namespace {

std::u16string textOrEmpty(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// Runs the process-wide instance's end-of-process duties when static objects are destroyed.
struct ProcessEnd {
  CAnalyticsMg* sdk;
  ~ProcessEnd() { sdk->processEnd(); }
};

}  // namespace

CAnalyticsMg::CAnalyticsMg() : sessions_(*this), control_(*this) {}

CAnalyticsMg::~CAnalyticsMg() {
  {
    platform::MutexLock lock(lifecycle_);
    shutdown();
  }
  threads_.waitIdle();
  processEnd();
}

CAnalyticsMg& CAnalyticsMg::instance() {
  static auto* sdk = new CAnalyticsMg;
  // Constructed after the instance, so its destructor runs processEnd at process exit while the
  // leaked instance stays alive.
  static ProcessEnd atExit{sdk};
  return *sdk;
}

void CAnalyticsMg::setTestSettings(const SdkTestSettings& settings) {
  platform::MutexLock lock(lifecycle_);
  if (!launched_) settings_ = settings;
}

std::shared_ptr<CDataStore> CAnalyticsMg::dataStore() {
  platform::MutexLock lock(storeMutex_);
  // There is no store before a key is set, and none after shutdown sets storeReleased_ until the
  // next launch clears it.
  if (!store_ && !storeReleased_ && !appKey_.empty()) {
    store_ = std::make_shared<CDataStore>(dataFolderFor(appKey_, true));
  }
  return store_;
}

void CAnalyticsMg::AppLaunch(const char16_t* appKey, const char16_t* appVersion, const char16_t* appChannel) {
  const std::u16string key = textOrEmpty(appKey), version = textOrEmpty(appVersion),
                       channel = textOrEmpty(appChannel);
  {
    platform::MutexLock lock(lifecycle_);
    if (exited_) return;
    // logOpen runs before the empty-key check, so it is called for an empty key too.
    logOpen(key);
    if (key.empty()) return;
    logLine("AppLaunch() Appkey:%s, AppVersion:%s, AppChannel:%s", platform::utf16ToUtf8(key).c_str(),
            platform::utf16ToUtf8(version).c_str(), platform::utf16ToUtf8(channel).c_str());
    launch(key, version, channel);
  }
  // Recorded outside the lock; AppTrackEx drops it unless launch has finished and set launched_.
  AppTrackEx(u"da_launch", nullptr, nullptr, {});
}

void CAnalyticsMg::launch(const std::u16string& appKey, const std::u16string& appVersion,
                          const std::u16string& appChannel) {
  if (launched_) return;
  {
    platform::MutexLock lock(storeMutex_);
    appKey_ = appKey;
    storeReleased_ = false;
  }
  charset_ = settings_.charset.empty() ? platform::localeCharsetName() : settings_.charset;
  // Non-null here: the caller rejected an empty key and storeReleased_ was just cleared.
  const auto store = dataStore();
  const auto record = store->loadState();
  appInfo_.loadState(record);
  sessions_.init(record ? record->sessionCounter() : 0, record ? record->lastCloseTime() : 0);
  control_.loadHistory(*store);
  exited_ = false;
  // The texts, the first-run time, the hashed key and the collector go in before the watcher
  // starts, so that no upload can begin with them unset.
  appInfo_.record(appKey, appVersion, appChannel, store.get(), charset_);
  const core::DeploymentSettings deployment = core::deploymentSettings();
  CipherKey key{};
  parseCipherKey(deployment.analyticsKey, key);
  control_.cipher().setKey(key);
  control_.sender().configure(deployment.analyticsHost, deployment.analyticsPort, executableVersionText(),
                              appInfo_.hashedKey());
  control_.sender().setTimeouts(settings_.uploadTimeoutMs, settings_.exitUploadTimeoutMs);
  control_.startWatcher();
  // Set last, so another thread's AppTrackEx, which checks this flag, only proceeds once every
  // part is configured.
  launched_ = true;
}

void CAnalyticsMg::AppExit() {
  platform::MutexLock lock(lifecycle_);
  if (exited_) return;
  logLine("AppExit() in");
  // Tracked before shutdown, while launched_ is still true and exited_ false, so it is not
  // dropped.
  AppTrackEx(u"da_exit", nullptr, nullptr, {});
  shutdown();
  logLine("AppExit() Exit");
}

void CAnalyticsMg::shutdown() {
  if (!launched_) return;
  control_.sender().setExiting();
  sessions_.closeForExit();
  control_.stop();
  launched_ = false;
  {
    platform::MutexLock lock(storeMutex_);
    // Holders of a shared pointer keep the store alive until they drop it; storeReleased_ stops
    // dataStore from making another.
    store_.reset();
    storeReleased_ = true;
  }
  exited_ = true;
}

void CAnalyticsMg::AppTrackEx(const char16_t* eventId, const char16_t* category, const char16_t* label,
                              AttributeList attributes) {
  if (eventId == nullptr || eventId[0] == u'\0') return;
  if (!launched_ || exited_) return;
  CEventData event;
  event.eventId = eventId;
  event.category = textOrEmpty(category);
  event.label = textOrEmpty(label);
  event.occurTime = platform::unixTimeNow();
  event.attributes = std::move(attributes);
  sessions_.trackEvent(std::move(event));
}

void CAnalyticsMg::processEnd() {
  sessions_.logUnsavedSessions();
  logClose();
}

}  // namespace tocata::analytics
