#pragma once
// When a lost connection is retried without asking and when the user is asked. Each loss
// counts; while the count stays within the limit (three times the engine's connections, asked
// at each loss) the download is resumed unasked, the first loss past it asks the user, and
// while the question waits for its answer nothing more is counted. The answer (retry or not)
// starts the count afresh only on retry.
//
// Called from the engines' threads (losses) and the UI thread (answers); the messages it posts
// go to the window's queue. They are posted after the gate's lock is given back, in the order
// the gate decided them, so a receiver may call into the gate from inside a post.
#include <deque>
#include <functional>

#include "platform/thread_annotations.h"
#include "ui/ui_messages.h"

namespace tocata::ui {

class ReconnectGate {
 public:
  using Post = std::function<void(const UiMessage&)>;
  explicit ReconnectGate(Post post) : post_(std::move(post)) {}

  // A connection was lost: UM_RETRY_DOWNLOAD, or UM_CONFIRM_RECONNECT once the limit is passed.
  // While a question is pending nothing is counted; the reconnecting indicator is shown then,
  // unless the question itself suppressed it.
  void connectionLost(int limit) EXCLUDES(mutex_);
  // The same count without the indicator.
  void retrying(int limit) EXCLUDES(mutex_);
  // Data moves again: the indicator closes (UM_RECONNECT_INDICATOR 0) and may show again later.
  void connectionRestored() EXCLUDES(mutex_);
  // The user answered the question. On retry the count starts again; the caller restarts the
  // installation and then calls indicatorShownAfterRestart().
  void answered(bool retry) EXCLUDES(mutex_);
  void indicatorShownAfterRestart() EXCLUDES(mutex_);

  bool confirmPending() const EXCLUDES(mutex_);
  int count() const EXCLUDES(mutex_);

 private:
  // Counts one loss; true when the question was asked (or is pending).
  bool countLoss(int limit) REQUIRES(mutex_);
  // A message decided under the lock, for deliver() to post.
  void queue(const UiMessage& message) REQUIRES(mutex_);
  // Posts the queued messages in order without the lock. One thread delivers at a time; a
  // call that finds another delivering (or itself, inside a post) leaves its messages to it.
  void deliver() EXCLUDES(mutex_);

  const Post post_;
  mutable platform::Mutex mutex_;
  std::deque<UiMessage> outbox_ GUARDED_BY(mutex_);
  bool delivering_ GUARDED_BY(mutex_) = false;
  int retryCount_ GUARDED_BY(mutex_) = 0;
  bool confirmPending_ GUARDED_BY(mutex_) = false;
  bool reconnectShown_ GUARDED_BY(mutex_) = false;
  bool indicatorSuppressed_ GUARDED_BY(mutex_) = false;
};

}  // namespace tocata::ui
