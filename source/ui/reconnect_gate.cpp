#include "ui/reconnect_gate.h"

namespace tocata::ui {

bool ReconnectGate::countLoss(int limit) {
  if (confirmPending_) return true;
  const int n = retryCount_++;
  if (n > limit) {
    confirmPending_ = true;
    post_({UM_CONFIRM_RECONNECT, 0, 0});
    return true;
  }
  post_({UM_RETRY_DOWNLOAD, 0, 0});
  return false;
}

void ReconnectGate::connectionLost(int limit) {
  platform::MutexLock lock(mutex_);
  const bool wasPending = confirmPending_;
  if (!countLoss(limit)) return;
  if (!wasPending) indicatorSuppressed_ = true;  // the question replaces the indicator
  if (!indicatorSuppressed_ && !reconnectShown_) {
    post_({UM_RECONNECT_INDICATOR, 1, 0});
    reconnectShown_ = true;
  }
}

void ReconnectGate::retrying(int limit) {
  platform::MutexLock lock(mutex_);
  countLoss(limit);
}

void ReconnectGate::connectionRestored() {
  platform::MutexLock lock(mutex_);
  post_({UM_RECONNECT_INDICATOR, 0, 0});
  reconnectShown_ = false;
}

void ReconnectGate::answered(bool retry) {
  platform::MutexLock lock(mutex_);
  confirmPending_ = false;
  indicatorSuppressed_ = false;
  if (retry) retryCount_ = 0;
}

void ReconnectGate::indicatorShownAfterRestart() {
  platform::MutexLock lock(mutex_);
  post_({UM_RECONNECT_INDICATOR, 1, 0});
  reconnectShown_ = true;
}

bool ReconnectGate::confirmPending() const {
  platform::MutexLock lock(mutex_);
  return confirmPending_;
}

int ReconnectGate::count() const {
  platform::MutexLock lock(mutex_);
  return retryCount_;
}

}  // namespace tocata::ui
