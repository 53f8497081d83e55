#include "platform/window_state.h"

#include <memory>

#include "platform/thread_annotations.h"

namespace tocata::platform {
namespace {

// One registered query: replaced under a lock, called outside it on a shared copy, so a query
// being replaced is never destroyed while another thread is inside it.
template <typename Query>
class Registered {
 public:
  void set(Query query) EXCLUDES(mutex_) {
    auto next = query ? std::make_shared<const Query>(std::move(query)) : nullptr;
    MutexLock lock(mutex_);
    query_ = std::move(next);
  }
  std::shared_ptr<const Query> get() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return query_;
  }

 private:
  Mutex mutex_;
  std::shared_ptr<const Query> query_ GUARDED_BY(mutex_);
};

Registered<ScreenSizeQuery> gScreenSize;
Registered<ActiveWindowQuery> gActiveWindow;

}  // namespace

void setScreenSizeQuery(ScreenSizeQuery query) { gScreenSize.set(std::move(query)); }
void setActiveWindowQuery(ActiveWindowQuery query) { gActiveWindow.set(std::move(query)); }

ScreenSize screenSize() {
  const auto query = gScreenSize.get();
  return query ? (*query)() : ScreenSize{};
}

bool processHasActiveWindow() {
  const auto query = gActiveWindow.get();
  return query && (*query)();
}

}  // namespace tocata::platform
