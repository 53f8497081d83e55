#pragma once
// The queue behind MessagePoster: messages posted from any thread wait here and are handed, one
// per main-loop dispatch and in posting order, to the handler on the thread running GLib's
// default main context. Always a dispatch, never a direct call, also when the UI thread posts,
// so a message posted inside a native member is handled after the member returned.
#include <deque>
#include <functional>
#include <memory>

#include "platform/thread_annotations.h"
#include "ui/ui_messages.h"

namespace tocata::ui {

class MessageChannel : public std::enable_shared_from_this<MessageChannel> {
 public:
  using Handler = std::function<void(const UiMessage&)>;

  void setHandler(Handler handler) EXCLUDES(mutex_);
  void post(const UiMessage& message) EXCLUDES(mutex_);
  // Drops queued messages and every later post; the handler is never called again.
  void close() EXCLUDES(mutex_);

 private:
  static int dispatch(void* data);

  platform::Mutex mutex_;
  bool open_ GUARDED_BY(mutex_) = true;
  bool scheduled_ GUARDED_BY(mutex_) = false;  // a dispatch is attached and not yet finished
  std::deque<UiMessage> queue_ GUARDED_BY(mutex_);
  Handler handler_ GUARDED_BY(mutex_);  // called outside the lock
};

}  // namespace tocata::ui
