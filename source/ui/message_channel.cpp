#include "ui/message_channel.h"

#include <glib.h>

#include "platform/guarded_run.h"

namespace tocata::ui {

void MessageChannel::setHandler(Handler handler) {
  platform::MutexLock lock(mutex_);
  handler_ = std::move(handler);
}

void MessageChannel::post(const UiMessage& message) {
  platform::MutexLock lock(mutex_);
  if (!open_) return;
  queue_.push_back(message);
  if (scheduled_) return;
  scheduled_ = true;
  // The source holds the channel alive until it is finished, so a dispatch after the window is
  // gone finds a closed channel rather than freed memory.
  auto* keep = new std::shared_ptr<MessageChannel>(shared_from_this());
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&MessageChannel::dispatch), keep,
                        [](gpointer data) { delete static_cast<std::shared_ptr<MessageChannel>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void MessageChannel::close() {
  platform::MutexLock lock(mutex_);
  open_ = false;
  queue_.clear();
  handler_ = {};
}

int MessageChannel::dispatch(void* data) {
  MessageChannel& channel = **static_cast<std::shared_ptr<MessageChannel>*>(data);
  UiMessage message;
  Handler handler;
  {
    platform::MutexLock lock(channel.mutex_);
    if (!channel.open_ || channel.queue_.empty()) {
      channel.scheduled_ = false;
      return G_SOURCE_REMOVE;
    }
    message = channel.queue_.front();
    channel.queue_.pop_front();
    handler = channel.handler_;
  }
  // GLib's C frames are below: a handler that throws loses its message, with a debug line, and
  // the window goes on with the next one.
  if (handler) platform::runGuarded("window: message handler", [&] { handler(message); });
  return G_SOURCE_CONTINUE;
}

}  // namespace tocata::ui
