// The SDK's threads: whatever a body throws stays inside its thread.
#include "analytics/sdk_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tocata::analytics {
namespace {

// A body that throws (a failed upload pass, no memory) ends like one that returned: the thread
// counts as finished and leaves its tracker, so an SDK object waiting for its threads goes on.
TEST(SdkThread, ABodyThatThrowsEndsAsFinishedAndLeavesItsTracker) {
  CThreadTracker tracker;
  {
    CSdkThread thread(tracker, [] { throw std::runtime_error("the pass failed"); });
    ASSERT_TRUE(thread.started());
    EXPECT_TRUE(thread.waitFor(60000));
  }
  tracker.waitIdle();
}

}  // namespace
}  // namespace tocata::analytics
