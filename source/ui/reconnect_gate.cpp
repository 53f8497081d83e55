/*
 * Carries out the gate's rules in two stages: each entry point decides its messages under the
 * lock, through countLoss and queue, into an outbox, then gives the lock back and calls deliver,
 * which drains the outbox one message at a time through the post function. answered only resets
 * state and posts nothing.
 */
#include "ui/reconnect_gate.h"

namespace tocata::ui {

void ReconnectGate::queue(const UiMessage& message) { outbox_.push_back(message); }

void ReconnectGate::deliver() {
  {
    platform::MutexLock lock(mutex_);
    // A second caller, or a post that calls back into the gate, returns here; the loop already
    // running picks up its messages before it can see an empty outbox.
    if (delivering_) return;
    delivering_ = true;
  }
  for (;;) {
    UiMessage message;
    {
      platform::MutexLock lock(mutex_);
      if (outbox_.empty()) {
        delivering_ = false;
        return;
      }
      message = outbox_.front();
      outbox_.pop_front();
    }
    try {
      // post_ runs without the lock, so a receiver that re-enters the gate neither deadlocks nor
      // reorders messages.
      post_(message);
    } catch (...) {
      // The next call delivers what is left; the failure goes on to the caller.
      platform::MutexLock lock(mutex_);
      delivering_ = false;
      throw;
    }
  }
}

bool ReconnectGate::countLoss(int limit) {
  if (confirmPending_) return true;
  // n is the count before this loss. With limit 6, the first seven losses see n 0 to 6 and resume
  // unasked, and the eighth sees 7 and asks.
  const int n = retryCount_++;
  if (n > limit) {
    confirmPending_ = true;
    queue({UM_CONFIRM_RECONNECT, 0, 0});
    return true;
  }
  queue({UM_RETRY_DOWNLOAD, 0, 0});
  return false;
}

void ReconnectGate::connectionLost(int limit) {
  {
    platform::MutexLock lock(mutex_);
    const bool wasPending = confirmPending_;
    if (countLoss(limit)) {
      if (!wasPending) indicatorSuppressed_ = true;  // the question replaces the indicator
      // This holds only when the pending question was asked through retrying(), which never sets
      // indicatorSuppressed_; reconnectShown_ keeps it to one show until connectionRestored.
      if (!indicatorSuppressed_ && !reconnectShown_) {
        queue({UM_RECONNECT_INDICATOR, 1, 0});
        reconnectShown_ = true;
      }
    }
  }
  deliver();
}

void ReconnectGate::retrying(int limit) {
  {
    platform::MutexLock lock(mutex_);
    countLoss(limit);
  }
  deliver();
}

void ReconnectGate::connectionRestored() {
  {
    platform::MutexLock lock(mutex_);
    queue({UM_RECONNECT_INDICATOR, 0, 0});
    reconnectShown_ = false;
  }
  deliver();
}

void ReconnectGate::answered(bool retry) {
  platform::MutexLock lock(mutex_);
  confirmPending_ = false;
  indicatorSuppressed_ = false;
  // Without retry the count stays past the limit, so the next counted loss asks again at once.
  if (retry) retryCount_ = 0;
}

void ReconnectGate::indicatorShownAfterRestart() {
  {
    platform::MutexLock lock(mutex_);
    queue({UM_RECONNECT_INDICATOR, 1, 0});
    reconnectShown_ = true;
  }
  deliver();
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
