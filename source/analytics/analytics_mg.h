#pragma once
// The SDK's top-level object: what AppLaunch, AppExit and AppTrackEx do, and the
// parts they drive. The entry points use the process-wide instance; tests make their own
// instances, one per simulated run.
#include <atomic>
#include <memory>
#include <string>

#include "analytics/app_info.h"
#include "analytics/data_store.h"
#include "analytics/event_ctrl.h"
#include "analytics/record_writer.h"
#include "analytics/sdk_test_settings.h"
#include "analytics/session_mg.h"
#include "analytics/thread_tracker.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CAnalyticsMg {
 public:
  CAnalyticsMg();
  // Only for instances other than the process-wide one: shuts down when still launched, waits
  // until none of its threads runs any more, then does the end-of-process duties.
  ~CAnalyticsMg();
  CAnalyticsMg(const CAnalyticsMg&) = delete;
  CAnalyticsMg& operator=(const CAnalyticsMg&) = delete;

  // The process-wide SDK object behind the entry points. It is never destroyed, so a thread
  // that outlived AppExit's bounded waits never meets a destroyed object; its end-of-process
  // duties (the unsent-session warnings, closing the log) run at process exit.
  static CAnalyticsMg& instance();

  // Tests only, before launching.
  void setTestSettings(const SdkTestSettings& settings) EXCLUDES(lifecycle_);

  // The entry points' work. Null texts count as empty.
  void AppLaunch(const char16_t* appKey, const char16_t* appVersion, const char16_t* appChannel)
      EXCLUDES(lifecycle_);
  void AppExit() EXCLUDES(lifecycle_);
  void AppTrackEx(const char16_t* eventId, const char16_t* category, const char16_t* label,
                  AttributeList attributes);

  // Logs the sessions that were never sent and closes the log.
  void processEnd();

  // What the SDK's parts use.
  bool exited() const { return exited_; }
  bool launched() const { return launched_; }
  // The data store, created on first use after the key is stored (under a lock, so concurrent
  // first uses make one object); null before that and after AppExit released it.
  std::shared_ptr<CDataStore> dataStore() EXCLUDES(storeMutex_);
  CSessionMg& sessions() { return sessions_; }
  CEventCtrl& control() { return control_; }
  CAppInfo& appInfo() { return appInfo_; }
  CThreadTracker& threads() { return threads_; }
  const SdkTestSettings& testSettings() const { return settings_; }
  // The ANSI code page's stand-in, fixed at launch.
  const std::string& charset() const { return charset_; }

 private:
  void launch(const std::u16string& appKey, const std::u16string& appVersion, const std::u16string& appChannel)
      REQUIRES(lifecycle_) EXCLUDES(storeMutex_);
  void shutdown() REQUIRES(lifecycle_) EXCLUDES(storeMutex_);

  CThreadTracker threads_;  // first: outlives every part that owns threads
  SdkTestSettings settings_;
  std::string charset_;
  // Serialises AppLaunch and AppExit; the settings and the character set are set under it
  // before launching and only read afterwards.
  platform::Mutex lifecycle_;
  std::atomic<bool> exited_{false};
  std::atomic<bool> launched_{false};

  platform::Mutex storeMutex_;
  std::u16string appKey_ GUARDED_BY(storeMutex_);
  std::shared_ptr<CDataStore> store_ GUARDED_BY(storeMutex_);
  bool storeReleased_ GUARDED_BY(storeMutex_) = false;

  CAppInfo appInfo_;
  CSessionMg sessions_;
  CEventCtrl control_;
};

}  // namespace tocata::analytics
