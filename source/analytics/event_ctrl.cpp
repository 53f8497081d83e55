#include "analytics/event_ctrl.h"

#include <chrono>

#include "analytics/analytics_mg.h"
#include "analytics/sdk_log.h"
#include "analytics/session_mg.h"
#include "analytics/upload_body.h"
#include "platform/process_ids.h"
#include "platform/window_state.h"

namespace tocata::analytics {

CEventCtrl::CEventCtrl(CAnalyticsMg& owner) : owner_(owner) {}

void CEventCtrl::loadHistory(CDataStore& store) {
  CTimedLockGuard lock(listLock_);
  store.loadHistory(history_);
  historyCount_ = history_.size();
}

void CEventCtrl::startWatcher() {
  if (watcherThread_) return;
  stopEvent_.reset();
  watcherThread_ = std::make_unique<CSdkThread>(owner_.threads(), [this] { CheckWnds(); });
}

void CEventCtrl::CheckWnds() {
  const int period = owner_.testSettings().watcherPeriodMs;
  for (;;) {
    for (int round = 0; round < kWatcherRounds; ++round) {
      const bool focused = platform::processHasActiveWindow();
      if (focused != lastFocus_) {
        lastFocus_ = focused;
        owner_.sessions().FocusChanged(focused);
      }
      if (stopEvent_.waitFor(period)) return;
    }
    if (historyCount_ > 0) {
      logLine("CEventCtrl::CheckWnds() wake up the send thread.");
      SignalSend();
    }
  }
}

bool CEventCtrl::SignalSend() {
  logLine("CEventCtrl::SignalSend() in");
  platform::MutexLock lock(threadLock_);
  if (!sendThread_) sendThread_ = std::make_shared<CSdkThread>(owner_.threads(), [this] { StartSends(); });
  return sendThread_ != nullptr;
}

bool CEventCtrl::sendHistory() {
  CTimedLockGuard lock(listLock_);
  for (auto it = history_.begin(); it != history_.end();) {
    const int result = sender_.HttpSend(*it, owner_.appInfo().lastHeaderTime());
    logLine("CEventCtrl::vSendHisSess() HttpSend history bufsize %d, result %d", static_cast<int>(it->size()), result);
    if (result != 0) {
      logLine("Error: CEventCtrl::vSendHisSess() Send histroy failed, no need to send others!!");
      return false;
    }
    it = history_.erase(it);
    historyCount_ = history_.size();
  }
  return true;
}

void CEventCtrl::StartSends() {
  logLine("CEventCtrl::StartSends() in threadid = %d", platform::currentThreadId());
  const bool historyFailed = !sendHistory();
  if (!owner_.exited()) {
    std::string text;
    const int count = owner_.sessions().GetNeedSendSessions(text, &owner_.appInfo());
    if (count > 0) {
      logLine("CEventCtrl::StartSends() Can send session count : %d", count);
      UploadBody body = buildUploadBody(text, owner_.charset(), cipher_);
      if (!body.empty() && !historyFailed && sender_.HttpSend(body, owner_.appInfo().lastHeaderTime()) == 0) {
        logLine("CEventCtrl::StartSends() Send current success.");
      } else if (!body.empty()) {
        logLine("Error: CEventCtrl::StartSends() Send current failed, save to history!!");
        CTimedLockGuard lock(listLock_);
        history_.push_back(std::move(body));
        historyCount_ = history_.size();
      } else {
        logLine("Error: CEventCtrl::StartSends() buf null failed %d = %p!!", 0, static_cast<void*>(nullptr));
      }
    }
  }
  {
    platform::MutexLock lock(threadLock_);
    if (sendThread_ && sendThread_->isCurrentThread()) sendThread_.reset();
  }
  logLine("CEventCtrl::StartSends() exit");
}

void CEventCtrl::stop() {
  stopEvent_.set();
  if (watcherThread_) {
    watcherThread_->waitFor(kWatcherStopWaitMs);
    watcherThread_.reset();
  }

  std::shared_ptr<CSdkThread> upload;
  {
    platform::MutexLock lock(threadLock_);
    upload = sendThread_;
  }
  if (upload && !upload->waitFor(kUploadStopWaitMs)) {
    // Never killed: its transfer is aborted through libcurl, so it gives back every lock and
    // leaves its body in the history; then it is no longer waited for.
    logLine("Warning: CEventCtrl::stop() upload still running after %d ms, cancelling it.", kUploadStopWaitMs);
    sender_.cancel();
    upload->waitFor(kCancelledUploadWaitMs);
  }
  upload.reset();

  if (!listLock_.try_lock_for(std::chrono::milliseconds(kHistoryLockWaitMs))) {
    logLine("Error: CEventCtrl::stop() the history is still in use, not saved!!");
    return;
  }
  if (auto store = owner_.dataStore()) store->saveHistory(history_);
  history_.clear();
  historyCount_ = 0;
  listLock_.unlock();
}

}  // namespace tocata::analytics
