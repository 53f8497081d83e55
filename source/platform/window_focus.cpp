/*
 * Keeps the registered active-window query as a shared pointer behind a mutex;
 * processHasActiveWindow copies the pointer under the lock and calls the query outside it, so
 * replacing the query never destroys one still running.
 */
#include "platform/window_focus.h"

#include <memory>
#include <mutex>

namespace tocata::platform {
namespace {

std::mutex gMutex;
std::shared_ptr<const ActiveWindowQuery> gQuery;  // guarded by gMutex

}  // namespace

void setActiveWindowQuery(ActiveWindowQuery query) {
  auto next = query ? std::make_shared<const ActiveWindowQuery>(std::move(query)) : nullptr;
  std::lock_guard lock(gMutex);
  gQuery = std::move(next);
}

bool processHasActiveWindow() {
  std::shared_ptr<const ActiveWindowQuery> query;
  {
    std::lock_guard lock(gMutex);
    query = gQuery;
  }
  return query && (*query)();
}

}  // namespace tocata::platform
