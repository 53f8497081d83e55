#include "analytics/event_ctrl.h"

#include <chrono>

#include "analytics/analytics_mg.h"
#include "analytics/sdk_log.h"
#include "analytics/session_mg.h"
#include "analytics/upload_body.h"
#include "platform/guarded_run.h"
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
  if (!sendThread_) {
    auto thread = std::make_shared<CSdkThread>(owner_.threads(), [this] { StartSends(); });
    // Without a thread nothing is sent now; the next signal tries again.
    if (thread->started()) sendThread_ = std::move(thread);
  }
  return sendThread_ != nullptr;
}

bool CEventCtrl::sendHistory() {
  for (;;) {
    // The body is copied out and sent without the list lock: an upload may take seconds, and
    // shutdown must be able to save the history meanwhile. It stays in the history until the
    // collector has taken it, so a shutdown in between saves it (sent again later, never lost).
    UploadBody body;
    {
      CTimedLockGuard lock(listLock_);
      if (history_.empty()) return true;
      body = history_.front();
    }
    const int result = sender_.HttpSend(body, owner_.appInfo().lastHeaderTime());
    logLine("CEventCtrl::vSendHisSess() HttpSend history bufsize %d, result %d", static_cast<int>(body.size()), result);
    if (result != 0) {
      logLine("Error: CEventCtrl::vSendHisSess() Send histroy failed, no need to send others!!");
      return false;
    }
    CTimedLockGuard lock(listLock_);
    // Still first unless shutdown saved and cleared the history meanwhile.
    if (!history_.empty() && history_.front() == body) history_.pop_front();
    historyCount_ = history_.size();
  }
}

void CEventCtrl::StartSends() {
  logLine("CEventCtrl::StartSends() in threadid = %d", platform::currentThreadId());
  // A pass that throws ends like a failed one; the thread's slot is given back either way, so
  // a later signal starts the next pass.
  platform::runGuarded(
      "analytics: upload", [this] { sendPass(); },
      [](const std::string& what) { logLine("Error: CEventCtrl::StartSends() the pass failed: %s", what.c_str()); });
  {
    platform::MutexLock lock(threadLock_);
    if (sendThread_ && sendThread_->isCurrentThread()) sendThread_.reset();
  }
  logLine("CEventCtrl::StartSends() exit");
}

void CEventCtrl::sendPass() {
  const bool historyFailed = !sendHistory();
  if (owner_.exited()) return;
  std::string text;
  const int count = owner_.sessions().GetNeedSendSessions(text, &owner_.appInfo());
  if (count <= 0) return;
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
  const SdkTestSettings& settings = owner_.testSettings();
  if (upload && !upload->waitFor(settings.uploadGraceMs)) {
    // Never killed: its transfer is aborted through libcurl, so it gives back every lock and
    // leaves its body in the history; then it is no longer waited for.
    logLine("Warning: CEventCtrl::stop() upload still running after %d ms, cancelling it.", settings.uploadGraceMs);
    sender_.cancel();
    upload->waitFor(settings.cancelledUploadWaitMs);
  }
  upload.reset();

  if (!listLock_.try_lock_for(std::chrono::milliseconds(kHistoryLockWaitMs))) {
    logLine("Error: CEventCtrl::stop() the history is still in use, not saved!!");
    return;
  }
  // Bodies that could not be written stay in memory (the store logged why).
  auto store = owner_.dataStore();
  if (!store || store->saveHistory(history_)) {
    history_.clear();
    historyCount_ = 0;
  }
  listLock_.unlock();
}

}  // namespace tocata::analytics
