/*
 * Holds the registered query behind a shared pointer swapped under a mutex.
 */
#include "platform/screen_size.h"

#include <memory>
#include <mutex>

namespace tocata::platform {
namespace {

std::mutex gMutex;
std::shared_ptr<const ScreenSizeQuery> gQuery;  // guarded by gMutex

}  // namespace

void setScreenSizeQuery(ScreenSizeQuery query) {
  auto next = query ? std::make_shared<const ScreenSizeQuery>(std::move(query)) : nullptr;
  std::lock_guard lock(gMutex);
  gQuery = std::move(next);
}

ScreenSize screenSize() {
  std::shared_ptr<const ScreenSizeQuery> query;
  {
    std::lock_guard lock(gMutex);
    // Copies the pointer under the lock and calls the query outside it. A slow query then blocks
    // no one, and a replacement cannot destroy a query while it runs.
    query = gQuery;
  }
  return query ? (*query)() : ScreenSize{};
}

}  // namespace tocata::platform
