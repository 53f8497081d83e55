#pragma once
// The session manager: the current and standby sessions, the history of closed
// sessions waiting for upload, the session counter and the last close time. Its lock is taken
// before any session's own lock and is held while session operations run; it is recursive,
// as the Windows critical section is, because closing a session under it re-enters it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/event_data.h"
#include "analytics/record_writer.h"
#include "analytics/session_data.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CAnalyticsMg;
class CAppInfo;

class CSessionMg {
 public:
  explicit CSessionMg(CAnalyticsMg& owner);
  CSessionMg(const CSessionMg&) = delete;
  CSessionMg& operator=(const CSessionMg&) = delete;

  // Launch, step 3: the stored counter and last close time (0 and 0 without a valid record).
  void init(std::int32_t sessionCounter, std::int32_t lastCloseTime);

  // The event step of AppTrackEx: into the current session, else into a new one whose time-out
  // starts at once. Ignored once the SDK has begun to shut down.
  void trackEvent(CEventData event);

  void FocusChanged(bool focused);
  bool SessionClosed(const std::shared_ptr<CSessionData>& session, std::int32_t closeTime);

  // For an upload: takes every closed session of the history into `text` (one block each, with its
  // own header) and returns how many were taken; 0 at once without `appInfo`.
  int GetNeedSendSessions(std::string& text, CAppInfo* appInfo);

  // Shutdown, step 2: from now on events and focus changes are ignored; a current session is
  // signalled and closed, so its close time is the current time.
  void closeForExit();

  // The warning lines the destructor writes for closed sessions that were never sent.
  void logUnsavedSessions();

  // A look inside, for tests. The lock may be held by a test to order steps deterministically.
  platform::RecursiveMutex& mutex() const RETURN_CAPABILITY(lock_) { return lock_; }
  std::shared_ptr<CSessionData> current() const;
  std::shared_ptr<CSessionData> standby() const;
  std::size_t historySize() const;
  std::int32_t lastCloseTime() const;

 private:
  // A new session with the next number (stored at once), started, with the user id.
  std::shared_ptr<CSessionData> newSession() REQUIRES(lock_);

  CAnalyticsMg& owner_;
  mutable platform::RecursiveMutex lock_;
  std::shared_ptr<CSessionData> current_ GUARDED_BY(lock_);
  std::shared_ptr<CSessionData> standby_ GUARDED_BY(lock_);
  std::vector<std::shared_ptr<CSessionData>> history_ GUARDED_BY(lock_);
  std::u16string userId_ GUARDED_BY(lock_);  // never set: always empty
  std::int32_t lastCloseTime_ GUARDED_BY(lock_) = 0;
  bool stopped_ GUARDED_BY(lock_) = false;
  std::atomic<std::int32_t> counter_{0};
};

}  // namespace tocata::analytics
