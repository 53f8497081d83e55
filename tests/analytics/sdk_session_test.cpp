// Sessions driven by the window-focus seam and short time-outs, checked through the
// SDK's state and the records the collector receives.
#include <chrono>
#include <ctime>

#include "analytics/entry_points.h"
#include "analytics/session_data.h"
#include "platform/text.h"
#include "sdk_test_support.h"

using namespace tocata;
using namespace tocata::test;
using analytics::CSessionData;

namespace {

std::int32_t now() { return static_cast<std::int32_t>(std::time(nullptr)); }

}  // namespace

TEST_F(SdkTest, FocusLostAndRegainedWithinTheTimeOutKeepsTheSession) {
  constexpr int kTimeoutMs = 2000;  // far longer than a focus change takes to be seen
  auto sdk = makeSdk(kTimeoutMs, 10);
  launch(*sdk);  // da_launch opens session 1 and starts its countdown: no window has the focus
  auto session = sdk->sessions().current();
  ASSERT_TRUE(session);
  ASSERT_TRUE(eventually([&] { return session->status() == CSessionData::kWaiting; }));
  EXPECT_NE(session->closeTime(), 0);

  focused = true;
  ASSERT_TRUE(eventually([&] { return session->status() == CSessionData::kWorking; }));
  EXPECT_EQ(session->closeTime(), 0);
  focused = false;
  ASSERT_TRUE(eventually([&] { return session->status() == CSessionData::kWaiting; }));
  // The last countdown began before it showed as "waiting": had regaining the focus not ended
  // it, it would have closed the session by the time-out from here.
  const auto lastCountdownSeen = std::chrono::steady_clock::now();
  EXPECT_NE(session->closeTime(), 0);
  focused = true;
  ASSERT_TRUE(eventually([&] { return session->status() == CSessionData::kWorking; }));
  EXPECT_EQ(session->closeTime(), 0);
  EXPECT_EQ(sdk->sessions().current(), session);  // same session, same number and UUID
  EXPECT_EQ(session->sessionNum(), 1);

  // Past the time-out (with room for a late close to land), the session is still open.
  using std::chrono::milliseconds;
  const auto pastTheTimeOut = lastCountdownSeen + milliseconds(kTimeoutMs + 300);
  const auto left = std::chrono::duration_cast<milliseconds>(pastTheTimeOut - std::chrono::steady_clock::now());
  EXPECT_FALSE(eventually([&] { return session->status() != CSessionData::kWorking; },
                          static_cast<int>(left.count())))
      << "the session left the working state while it had the focus";
  EXPECT_EQ(sdk->sessions().current(), session);
  EXPECT_EQ(session->status(), CSessionData::kWorking);
  const std::int32_t beforeExit = now();
  sdk->AppExit();
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(shapeOf(uploads[0]), "hseec");
  const auto records = recordsOf(uploads[0]);
  EXPECT_EQ(records[1]["sessionUuid"], platform::utf16ToUtf8(session->uuid()));
  EXPECT_GE(records[4]["sessionCloseTime"].get<std::int32_t>(), beforeExit);  // AppExit's time
}

TEST_F(SdkTest, ExpiryClosesTheSessionWithTheTimeTheCountdownBegan) {
  auto sdk = makeSdk(2500, 1000);
  const std::int32_t before = now();
  launch(*sdk);
  const auto uploads = collector->waitForUploads(1);
  const std::int32_t arrived = now();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_GE(arrived - before, 2);
  ASSERT_EQ(shapeOf(uploads[0]), "hsec");
  const auto records = recordsOf(uploads[0]);
  const auto start = records[1]["sessionStartTime"].get<std::int32_t>();
  const auto close = records[3]["sessionCloseTime"].get<std::int32_t>();
  EXPECT_LE(close - start, 1);  // the countdown began with the session, not when it expired
  EXPECT_LT(close, arrived - 1);
  EXPECT_EQ(records[3]["sessionTotalLength"], close - start);
  EXPECT_NE(logText().find("CSessionData::TimeOut() Wait time out, sess num 1."), std::string::npos);

  // An event after the close opens the next session, whose interval counts from that close
  // (in whole seconds, so the clock must have moved past it: it already has, see above).
  ASSERT_TRUE(eventually([&] { return now() > close; }));
  sdk->AppTrackEx(u"later", nullptr, nullptr, {});
  auto next = sdk->sessions().current();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sessionNum(), 2);
  EXPECT_EQ(next->interval(), next->startTime() - close);
  EXPECT_GT(next->interval(), 0);
  sdk->AppExit();
}

TEST_F(SdkTest, FocusRegainedAtExpiryGivesAStandbySession) {
  auto sdk = makeSdk(300, 1000);
  launch(*sdk);
  auto first = sdk->sessions().current();
  ASSERT_TRUE(first);
  {
    // The manager lock is held, as the watcher holds it inside FocusChanged, while the countdown
    // expires: the time-out thread closes the session and then waits for the lock.
    std::lock_guard lock(sdk->sessions().mutex());
    ASSERT_TRUE(eventually([&] { return first->status() == CSessionData::kClosed; }));
    const auto signalStarted = std::chrono::steady_clock::now();
    sdk->sessions().FocusChanged(true);
    EXPECT_GE(std::chrono::steady_clock::now() - signalStarted, std::chrono::milliseconds(900));
    auto standby = sdk->sessions().standby();
    ASSERT_TRUE(standby);
    EXPECT_EQ(standby->sessionNum(), 2);
    EXPECT_EQ(standby->status(), CSessionData::kWorking);
    EXPECT_EQ(sdk->sessions().current(), first);
  }
  // Once the waiting thread hands the old session to the history, the standby is current.
  ASSERT_TRUE(eventually([&] { return sdk->sessions().current() != first; }));
  auto current = sdk->sessions().current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->sessionNum(), 2);
  EXPECT_FALSE(sdk->sessions().standby());
  EXPECT_NE(logText().find("Warning: CSessionMg::FocusChanged() signal failed, CurSession status 3, Sess num 1"),
            std::string::npos);
  EXPECT_NE(logText().find("setSessionStatus working failed, for m_nSessStatus = 3!"), std::string::npos);

  auto uploads = collector->waitForUploads(1);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(recordsOf(uploads[0])[1]["sessionNum"], 1);
  sdk->AppExit();
  uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(shapeOf(uploads[1]), "hsec");  // da_exit in the former standby session
  EXPECT_EQ(recordsOf(uploads[1])[1]["sessionNum"], 2);
}

TEST_F(SdkTest, SessionWithoutEventsIsHeaderStartAndCloseOnly) {
  auto sdk = makeSdk(300, 10);
  launch(*sdk);
  collector->waitForUploads(1);  // session 1 (da_launch) expires
  focused = true;
  ASSERT_TRUE(eventually([&] { return sdk->sessions().current() != nullptr; }));
  EXPECT_EQ(sdk->sessions().current()->sessionNum(), 2);
  focused = false;
  const auto uploads = collector->waitForUploads(2);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(shapeOf(uploads[1]), "hsc");
  sdk->AppExit();
}

TEST_F(SdkTest, IntervalCountsFromThePreviousRunsLastClose) {
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  // The times are whole seconds: the next run starts once the clock has passed the last close.
  ASSERT_EQ(collector->uploads().size(), 1u);
  const auto lastClose = recordsOf(collector->uploads()[0]).back()["sessionCloseTime"].get<std::int32_t>();
  ASSERT_TRUE(eventually([&] { return now() > lastClose; }, 3000));
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  const auto first = recordsOf(uploads[0]);
  const auto second = recordsOf(uploads[1]);
  EXPECT_EQ(first[1]["sessionInterval"], 0);  // a fresh installation
  const auto close = first.back()["sessionCloseTime"].get<std::int32_t>();
  const auto start = second[1]["sessionStartTime"].get<std::int32_t>();
  EXPECT_EQ(second[1]["sessionNum"], 2);
  EXPECT_EQ(second[1]["sessionInterval"], start - close);
  EXPECT_GT(start - close, 0);
}

TEST_F(SdkTest, EventsBeforeLaunchOrAfterExitAreIgnored) {
  auto sdk = makeSdk();
  sdk->AppTrackEx(u"too_early", nullptr, nullptr, {});
  EXPECT_FALSE(sdk->sessions().current());
  launch(*sdk);
  sdk->AppTrackEx(u"", nullptr, nullptr, {});
  sdk->AppTrackEx(nullptr, nullptr, nullptr, {});
  sdk->AppTrackEx(u"counted", nullptr, nullptr, {});
  sdk->AppExit();
  sdk->AppTrackEx(u"too_late", nullptr, nullptr, {});
  EXPECT_FALSE(sdk->sessions().current());
  sdk->AppLaunch(kKey, u"1.0.8", u"web");  // no relaunch after exit
  sdk->AppExit();
  EXPECT_FALSE(sdk->launched());
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(shapeOf(uploads[0]), "hseeec");
  const auto records = recordsOf(uploads[0]);
  EXPECT_EQ(records[2]["eventId"], "da_launch");
  EXPECT_EQ(records[3]["eventId"], "counted");
  EXPECT_EQ(records[4]["eventId"], "da_exit");
}

TEST_F(SdkTest, EmptyKeyOpensTheLogButDoesNotLaunch) {
  auto sdk = makeSdk();
  sdk->AppLaunch(u"", u"1.0.8", u"web");
  EXPECT_FALSE(sdk->launched());
  sdk->AppTrackEx(u"ignored", nullptr, nullptr, {});
  EXPECT_FALSE(sdk->sessions().current());
  sdk->AppLaunch(nullptr, nullptr, nullptr);
  EXPECT_FALSE(sdk->launched());
}

TEST(EntryPoints, CallsBeforeLaunchAndEmptyNamesAreIgnored) {
  // The process-wide SDK: nothing has launched it in this test binary.
  AppTrack(u"before_launch", nullptr);
  AppTrack(nullptr, nullptr);
  AppTrackEx(u"", nullptr, nullptr, nullptr);
  const AppAttributePair pair{u"k", nullptr};
  const AppAttributeNode node{&pair, nullptr};
  const AppAttributeList list{&node, &node, 1};
  AppTrackEx(u"x", u"c", nullptr, &list);
  EXPECT_FALSE(analytics::CAnalyticsMg::instance().launched());
  EXPECT_FALSE(analytics::CAnalyticsMg::instance().sessions().current());
}
