/*
 * Keeps the current session, a standby and a history of closed sessions under one recursive lock.
 * Events and focus gains create sessions through newSession, which numbers them from the atomic
 * counter and stores that number at once; a focus loss starts the current session's time-out. When
 * a session closes, SessionClosed moves it into the history, promotes the standby (possibly null)
 * to current and asks the controller to send. GetNeedSendSessions then turns the closed sessions
 * into upload text and drops them.
 */
#include "analytics/session_mg.h"

#include "analytics/analytics_mg.h"
#include "analytics/app_info.h"
#include "analytics/sdk_log.h"
#include "analytics/session_uuid.h"
#include "platform/text.h"

namespace tocata::analytics {

CSessionMg::CSessionMg(CAnalyticsMg& owner) : owner_(owner) {}

void CSessionMg::init(std::int32_t sessionCounter, std::int32_t lastCloseTime) {
  platform::RecursiveMutexLock lock(lock_);
  counter_ = sessionCounter;
  lastCloseTime_ = lastCloseTime;
  // Clearing stopped_ lets the manager work again after closeForExit.
  stopped_ = false;
}

std::shared_ptr<CSessionData> CSessionMg::newSession() {
  // fetch_add returns the old value, so a counter of 41 gives session 42.
  const std::int32_t number = counter_.fetch_add(1) + 1;
  // Without a data store, the numbering lives only in memory and restarts at the next launch.
  if (auto store = owner_.dataStore()) store->writeSessionCounter(number);
  auto session = std::make_shared<CSessionData>(*this, number, newSessionUuid());
  session->start(lastCloseTime_);
  session->setUserId(userId_);
  return session;
}

void CSessionMg::trackEvent(CEventData event) {
  platform::RecursiveMutexLock lock(lock_);
  if (stopped_) return;
  // An event with no current session makes one whose time-out starts at once, as if the
  // application had no focus.
  if (!current_) {
    current_ = newSession();
    current_->startTimeout(owner_.threads(), owner_.testSettings().sessionTimeoutMs);
  }
  current_->addEvent(std::move(event));
}

void CSessionMg::FocusChanged(bool focused) {
  platform::RecursiveMutexLock lock(lock_);
  if (stopped_) return;
  if (current_ && !focused) {
    current_->startTimeout(owner_.threads(), owner_.testSettings().sessionTimeoutMs);
  } else if (current_ && focused) {
    // Signal fails when TimeOut has already closed the session but its SessionClosed call is still
    // waiting for this lock; the standby made here becomes current once that call gets through.
    if (!current_->Signal()) {
      standby_ = newSession();
      logLine("Warning: CSessionMg::FocusChanged() signal failed, CurSession status %d, Sess num %d . create "
              "backstatus %p, Sess num %d!",
              current_->status(), current_->sessionNum(), static_cast<void*>(standby_.get()),
              standby_->sessionNum());
    }
  } else if (focused) {
    // Gaining focus with no current session starts a new session with no time-out.
    current_ = newSession();
  }
}

bool CSessionMg::SessionClosed(const std::shared_ptr<CSessionData>& session, std::int32_t closeTime) {
  platform::RecursiveMutexLock lock(lock_);
  // A session that is not current never enters the history, so its records are never sent.
  if (session != current_) {
    if (current_) {
      logLine("Error: CSessionMg::SessionClosed() ,but not equal, CurrSession %p!! Sess num %d",
              static_cast<void*>(current_.get()), current_->sessionNum());
    } else {
      logLine("Error: CSessionMg::SessionClosed() ,but not equal, CurrSession %p!!", static_cast<void*>(nullptr));
    }
    return false;
  }
  lastCloseTime_ = closeTime;
  if (auto store = owner_.dataStore()) store->writeLastCloseTime(closeTime);
  session->setUserId(userId_);
  history_.push_back(session);
  // The standby may be null, which leaves no current session until the next event or focus gain.
  current_ = std::move(standby_);
  standby_.reset();
  owner_.control().SignalSend();
  return true;
}

int CSessionMg::GetNeedSendSessions(std::string& text, CAppInfo* appInfo) {
  if (appInfo == nullptr) return 0;
  platform::RecursiveMutexLock lock(lock_);
  CRecordWriter writer(owner_.charset());
  const auto store = owner_.dataStore();
  int taken = 0;
  for (auto it = history_.begin(); it != history_.end();) {
    const auto& session = *it;
    // Sessions in any other status stay in the history for a later upload.
    if (session->status() != CSessionData::kClosed) {
      logLine("Error: CSessionMg::GetNeedSendSessions() session number %d no need to send , status = %d!!",
              session->sessionNum(), session->status());
      ++it;
      continue;
    }
    // Every session block carries its own header, so the text of two sessions holds two headers.
    text += appInfo->headerRecord(store.get(), writer);
    text += "\n";
    text += session->startRecord(writer);
    text += "\n";
    // Without events, the event line is left out rather than written as an empty line.
    if (session->eventCount() > 0) {
      text += session->eventRecords(writer);
      text += "\n";
    }
    text += session->closeRecord(writer);
    text += "\n";
    // The session is marked taken before it is erased, so that a time-out thread still holding it
    // cannot set it back to working.
    session->setSessionStatus(CSessionData::kTaken);
    ++taken;
    logLine("CSessionMg::GetNeedSendSessions() Sess num %d, need to send, before delete.", session->sessionNum());
    it = history_.erase(it);
  }
  return taken;
}

void CSessionMg::closeForExit() {
  platform::RecursiveMutexLock lock(lock_);
  stopped_ = true;
  if (!current_) return;
  auto session = current_;
  // Signal stops a running time-out first, so the session is not closed twice. Close then stamps
  // the current time and re-enters the lock through SessionClosed.
  session->Signal();
  session->Close();
}

void CSessionMg::logUnsavedSessions() {
  platform::RecursiveMutexLock lock(lock_);
  for (const auto& session : history_) {
    // Taken sessions have already gone into an upload, so only closed ones are reported.
    if (session->status() == CSessionData::kClosed) {
      logLine("Warning: CSessionMg::~CSessionMg() This session number : %d , status : %d need to save!",
              session->sessionNum(), session->status());
    }
  }
}

std::shared_ptr<CSessionData> CSessionMg::current() const {
  platform::RecursiveMutexLock lock(lock_);
  return current_;
}

std::shared_ptr<CSessionData> CSessionMg::standby() const {
  platform::RecursiveMutexLock lock(lock_);
  return standby_;
}

std::size_t CSessionMg::historySize() const {
  platform::RecursiveMutexLock lock(lock_);
  return history_.size();
}

std::int32_t CSessionMg::lastCloseTime() const {
  platform::RecursiveMutexLock lock(lock_);
  return lastCloseTime_;
}

}  // namespace tocata::analytics
