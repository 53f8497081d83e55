// The progress meter, with the clock given by the test: one report per 300 ms, a percentage that
// only moves forward and reaches 90 only once every selected file is complete, and a speed made
// from the bytes of the interval it reports.
#include "app/progress_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tocata::app {
namespace {

struct Expected {
  int percent;
  int speed;
};

void expectReport(const std::optional<ProgressReport>& got, const std::optional<Expected>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->percent, want->percent);
  EXPECT_EQ(got->speed, want->speed);
}

TEST(ProgressMeter, ByteReportsReachTheWindowAtMostOnceEvery300Ms) {
  // 1000 bytes in all; the first report of a run only sets the speed base.
  const struct {
    std::uint64_t now;
    std::uint64_t done;
    std::optional<Expected> report;
  } steps[] = {
      {5000, 0, std::nullopt},     {5100, 100, std::nullopt}, {5200, 200, std::nullopt},
      {5299, 290, std::nullopt},   {5300, 300, Expected{27, 1000}},  // 300 bytes in 300 ms
      {5300, 310, std::nullopt},   {5599, 590, std::nullopt}, {5600, 600, Expected{54, 1000}},
      {6600, 700, Expected{63, 100}},                                // a slower second
  };
  ProgressMeter meter;
  meter.setTotal(1000);
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "at " << step.now << " ms");
    expectReport(meter.onBytes(step.done, false, step.now), step.report);
  }
}

TEST(ProgressMeter, PercentReportsGoOutAtOnceThenAtMostOnceEvery300Ms) {
  // Engines that count their own percent: the first report goes out, the speed is theirs.
  const struct {
    std::uint64_t now;
    std::uint64_t done;
    int speed;
    std::optional<Expected> report;
  } steps[] = {
      {5000, 100, 2048, Expected{9, 2048}},
      {5299, 200, 4096, std::nullopt},
      {5300, 300, 512, Expected{27, 512}},
  };
  ProgressMeter meter;
  meter.setTotal(1000);
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "at " << step.now << " ms");
    expectReport(meter.onPercent(step.done, step.speed, false, step.now), step.report);
  }
}

TEST(ProgressMeter, NinetyOnlyOnceEverySelectedFileIsComplete) {
  const struct {
    const char* what;
    std::uint64_t total;
    std::uint64_t done;
    bool allComplete;
    int percent;
  } cases[] = {
      {"all bytes in, a file not yet confirmed", 3'500'000'000ull, 3'500'000'000ull, false, 89},
      {"all bytes in and every file complete", 3'500'000'000ull, 3'500'000'000ull, true, 90},
      {"a server sending more than it announced", 1000, 1500, false, 89},
      {"more than announced, every file complete", 1000, 1500, true, 90},
      {"the 3 GB package done, the platform not", 3'500'000'000ull, 3'000'000'000ull, false, 77},
      {"an unknown total", 0, 500, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressMeter bytes;
    bytes.setTotal(c.total);
    ASSERT_FALSE(bytes.onBytes(0, false, 1000));
    const auto byBytes = bytes.onBytes(c.done, c.allComplete, 1300);
    ASSERT_TRUE(byBytes);
    EXPECT_EQ(byBytes->percent, c.percent);
    ProgressMeter percent;
    percent.setTotal(c.total);
    const auto byPercent = percent.onPercent(c.done, 0, c.allComplete, 1000);
    ASSERT_TRUE(byPercent);
    EXPECT_EQ(byPercent->percent, c.percent);
  }
}

TEST(ProgressMeter, BytesHeldBackBeforeAPauseAreReportedOnceTheLimitAllows) {
  // The engines report only when bytes come: the last bytes before a pause, held back by the
  // 300 ms limit, are given to whoever asks on its own clock, once.
  const struct {
    const char* what;
    std::vector<std::uint64_t> doneAt5000And5100;  // byte reports at 5000 ms, then 5100 ms
    std::uint64_t askAt;
    std::optional<Expected> report;
    bool reportLater;  // a second ask, 1 s later
  } cases[] = {
      {"the first report only set the base", {600}, 5300, Expected{54, 0}, false},
      {"a report within the limit", {100, 600}, 5300, Expected{54, 1666}, false},
      {"asked too early", {100, 600}, 5299, std::nullopt, true},
      {"nothing held back", {}, 5300, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressMeter meter;
    meter.setTotal(1000);
    std::uint64_t now = 5000;
    for (const std::uint64_t done : c.doneAt5000And5100) {
      EXPECT_FALSE(meter.onBytes(done, false, now));
      now += 100;
    }
    expectReport(meter.flushHeldBack(c.askAt), c.report);
    // Said once: asking again later gives nothing until new bytes come.
    EXPECT_EQ(meter.flushHeldBack(c.askAt + 1000).has_value(), c.reportLater);
  }
}

TEST(ProgressMeter, CountsFarBeyondTheTotalStayAtTheirLimits) {
  // A server that sends far more than announced: the bar stops short of 90 and the speed at the
  // largest number shown, instead of a sum or a product that wrapped around to a small one.
  const struct {
    const char* what;
    std::uint64_t done;
    int speed;
  } cases[] = {
      {"a sum that would wrap", addBytes(UINT64_MAX - 10, 100), INT_MAX},
      {"a speed whose product would wrap", UINT64_MAX / 100, INT_MAX},
      {"a speed that fits", 3'000, 3'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressMeter meter;
    meter.setTotal(1000);
    ASSERT_FALSE(meter.onBytes(0, false, 1000));
    const auto report = meter.onBytes(c.done, false, 2000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->speed, c.speed);
    EXPECT_EQ(report->percent, c.done >= 1000 ? 89 : static_cast<int>(c.done * 90 / 1000));
  }
}

TEST(ProgressMeter, ThePercentageNeverFallsBackWithinARun) {
  // An engine that starts a file again (a new engine after a switch, a transfer that restarted),
  // or a late report counted from fewer bytes: the window's bar does not move backwards.
  const struct {
    std::uint64_t done;
    int percent;
  } steps[] = {{600, 54}, {300, 54}, {590, 54}, {700, 63}, {0, 63}};
  ProgressMeter meter;
  meter.setTotal(1000);
  std::uint64_t now = 1000;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.done << " bytes");
    const auto report = meter.onPercent(step.done, 0, false, now);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->percent, step.percent);
    now += ProgressMeter::kThrottleMs;
  }
}

TEST(ProgressMeter, ANewPassOrANewTotalStartsThePercentageAfresh) {
  // After a failed check the damaged file is fetched again, and a new preparation may choose
  // other files: what was shown before is no floor for either.
  const struct {
    const char* what;
    void (*begin)(ProgressMeter&);
  } cases[] = {
      {"a new pass", [](ProgressMeter& m) { m.restart(300); }},
      {"a new total", [](ProgressMeter& m) { m.setTotal(1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressMeter meter;
    meter.setTotal(1000);
    ASSERT_TRUE(meter.onPercent(900, 0, false, 1000));
    c.begin(meter);
    const auto report = meter.onPercent(300, 0, false, 5000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->percent, 27);
  }
}

TEST(ProgressMeter, TheSpeedIsTheIntervalsBytesOverItsTime) {
  const struct {
    const char* what;
    std::uint64_t base;  // bytes at the first report
    std::uint64_t done;  // bytes 500 ms later
    int speed;
  } cases[] = {
      {"1 MB in half a second", 0, 1'000'000, 2'000'000},
      {"no new bytes", 4000, 4000, 0},
      {"fewer bytes than before (a file started again)", 4000, 1000, 0},
      {"more than an int holds", 0, 3'000'000'000ull, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressMeter meter;
    meter.setTotal(10'000'000'000ull);
    ASSERT_FALSE(meter.onBytes(c.base, false, 1000));
    const auto report = meter.onBytes(c.done, false, 1500);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->speed, c.speed);
  }
}

TEST(ProgressMeter, AByteCountingEngineAfterAPercentEngineMeasuresOnlyItsOwnInterval) {
  // The engine chain ends with the segmented downloader, which counts bytes, after engines that
  // report percentages. Its first speed covers the bytes since the last report, not everything
  // done since the run began.
  ProgressMeter meter;
  meter.setTotal(4'000'000'000ull);
  ASSERT_TRUE(meter.onPercent(2'000'000'000ull, 1'000'000, false, 10'000));
  const auto report = meter.onBytes(2'001'000'000ull, false, 11'000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->speed, 1'000'000);  // 1 MB in the second since the last report
}

TEST(ProgressMeter, AfterARestartTheNextByteReportOnlySetsTheSpeedBase) {
  ProgressMeter meter;
  meter.setTotal(1000);
  ASSERT_FALSE(meter.onBytes(0, false, 1000));
  ASSERT_TRUE(meter.onBytes(500, false, 1300));
  meter.restart(200);  // the failed file's bytes are gone
  EXPECT_FALSE(meter.onBytes(250, false, 9000)) << "long after the last report, yet the first of the new pass";
  const auto report = meter.onBytes(400, false, 9300);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->speed, 500);  // 150 bytes in 300 ms
  EXPECT_EQ(report->percent, 36);
}

TEST(ProgressMeter, ReportsFromSeveralThreadsStayThrottledAndInOrder) {
  // Engines report from several threads with one clock: whatever the interleaving, the reports
  // that go out are 300 ms apart and their percentages never fall.
  ProgressMeter meter;
  meter.setTotal(1'000'000);
  std::atomic<std::uint64_t> clock{1000};
  std::atomic<std::uint64_t> bytes{0};
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, int>> reports;  // (time, percent), guarded by mutex
  std::vector<std::thread> engines;
  for (int t = 0; t < 4; ++t) {
    engines.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::uint64_t now = clock.fetch_add(1) + 1;
        const std::uint64_t done = bytes.fetch_add(100) + 100;
        const auto report = (t % 2 == 0) ? meter.onBytes(done, false, now) : meter.onPercent(done, 0, false, now);
        if (report) {
          std::lock_guard lock(mutex);
          reports.emplace_back(now, report->percent);
        }
      }
    });
  }
  for (auto& engine : engines) engine.join();
  // Recorded after the meter returned, so possibly out of turn: the meter's order is the clock's.
  std::sort(reports.begin(), reports.end());
  ASSERT_GE(reports.size(), 2u);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].first, reports[i - 1].first + ProgressMeter::kThrottleMs) << "report " << i;
    EXPECT_GE(reports[i].second, reports[i - 1].second) << "report " << i;
  }
}

}  // namespace
}  // namespace tocata::app
