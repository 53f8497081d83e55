// The report relay between the engines' threads and the window: a receiver that was cleared or
// replaced is never called again once the call that replaced it returned (the window may destroy
// it at once), replacing waits for the reports already on their way, and no lock of the relay is
// held while a report runs.
#include "app/report_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace tocata::app {
namespace {

using namespace std::chrono_literals;

// A window stand-in for both kinds of report. Each call is counted; a call after the receiver
// was retired (its replacement returned) is a fault. The first call may be held until released.
class Receiver final : public ITaskCallback, public download::IDownloadStateCallBack {
 public:
  void onDownloadProgress(int, int) override { called(); }
  void onInstallProgress(int) override { called(); }
  void onInstallFinished() override { called(); }
  void onCheckFileError(const std::string&) override { called(); }
  void onConnectionLost() override { called(); }
  void onConnectionRestored() override { called(); }
  void onRetrying() override { called(); }
  void onEngineFailed() override { called(); }

  void holdFirstCall() { hold_ = true; }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return held_; });
  }
  void retire() { retired_ = true; }
  int calls() const { return calls_; }
  int callsAfterRetirement() const { return lateCalls_; }

 private:
  void called() {
    if (retired_) ++lateCalls_;
    if (calls_.fetch_add(1) == 0 && hold_) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
  }
  std::atomic<int> calls_{0};
  std::atomic<int> lateCalls_{0};
  std::atomic<bool> retired_{false};
  std::atomic<bool> hold_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;      // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

// The two receivers the relay keeps, reached the way the controller reaches them.
struct Kind {
  const char* name;
  std::function<void(ReportRelay&, Receiver*)> set;
  std::function<void(ReportRelay&)> report;
  std::function<void(ReportRelay&)> reportThatThrows;
};

const Kind kKinds[] = {
    {"task receiver", [](ReportRelay& r, Receiver* x) { r.setTaskCallback(x); },
     [](ReportRelay& r) { r.toTask([](ITaskCallback& task) { task.onDownloadProgress(10, 100); }); },
     [](ReportRelay& r) { r.toTask([](ITaskCallback&) { throw std::runtime_error("out of memory"); }); }},
    {"state receiver", [](ReportRelay& r, Receiver* x) { r.setStateCallback(x); },
     [](ReportRelay& r) { r.toState([](download::IDownloadStateCallBack& state) { state.onConnectionLost(); }); },
     [](ReportRelay& r) {
       r.toState([](download::IDownloadStateCallBack&) { throw std::runtime_error("out of memory"); });
     }},
};

TEST(ReportRelay, AReceiverIsNeverCalledAfterItsReplacementReturned) {
  // Four engine threads report without pause while the window replaces its receiver again and
  // again, and finally clears it.
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ReportRelay relay;
    std::atomic<bool> done{false};
    std::atomic<long> reports{0};
    std::vector<std::thread> engines;
    for (int t = 0; t < 4; ++t) {
      engines.emplace_back([&] {
        while (!done) {
          kind.report(relay);
          ++reports;
        }
      });
    }
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int round = 0; round < 50; ++round) {
      receivers.push_back(std::make_unique<Receiver>());
      Receiver* current = receivers.back().get();
      kind.set(relay, current);
      if (receivers.size() > 1) receivers[receivers.size() - 2]->retire();
      ASSERT_TRUE(test::waitUntil([&] { return current->calls() > 0; })) << "round " << round;
    }
    kind.set(relay, nullptr);
    receivers.back()->retire();
    const int callsAtClear = receivers.back()->calls();
    // The engines go on reporting into the cleared relay for a while before they end.
    const long reportsAtClear = reports;
    ASSERT_TRUE(test::waitUntil([&] { return reports > reportsAtClear + 1000; }));
    done = true;
    for (auto& engine : engines) engine.join();
    EXPECT_EQ(receivers.back()->calls(), callsAtClear);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
      EXPECT_EQ(receivers[i]->callsAfterRetirement(), 0) << "receiver " << i;
    }
  }
}

TEST(ReportRelay, ReplacingAReceiverWaitsForTheReportItIsRunning) {
  for (const Kind& kind : kKinds) {
    for (const bool withSuccessor : {false, true}) {
      SCOPED_TRACE(testing::Message() << kind.name << (withSuccessor ? ", replaced" : ", cleared"));
      ReportRelay relay;
      Receiver first;
      Receiver successor;
      Receiver* const next = withSuccessor ? &successor : nullptr;
      first.holdFirstCall();
      kind.set(relay, &first);
      std::thread engine([&] { kind.report(relay); });
      ASSERT_TRUE(first.waitUntilHeld());

      std::atomic<bool> replaced{false};
      std::thread window([&] {
        kind.set(relay, next);
        replaced = true;
      });
      // Once a new report no longer reaches the first receiver, the replacement has been made and
      // only the report in flight keeps the window's call from returning.
      ASSERT_TRUE(test::waitUntil([&] {
        const int before = first.calls();
        kind.report(relay);
        return first.calls() == before;
      }));
      // A replacement that returned now could let the window destroy a receiver still in use;
      // nothing tells that it will not return, so this watch is sat through.
      EXPECT_FALSE(test::waitUntil([&] { return replaced.load(); }, 200ms));
      first.release();
      EXPECT_TRUE(test::waitUntil([&] { return replaced.load(); }));
      window.join();
      engine.join();
      if (next) {
        EXPECT_GT(successor.calls(), 0);
      }
    }
  }
}

TEST(ReportRelay, AReportThatThrowsStillEndsItsDelivery) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ReportRelay relay;
    Receiver receiver;
    kind.set(relay, &receiver);
    EXPECT_THROW(kind.reportThatThrows(relay), std::runtime_error);
    // A delivery still counted would keep the window's clear waiting for good.
    std::atomic<bool> cleared{false};
    std::thread window([&] {
      kind.set(relay, nullptr);
      cleared = true;
    });
    const bool returned = test::waitUntil([&] { return cleared.load(); });
    if (!returned) window.detach();  // stuck for good: leave it behind rather than hang here
    ASSERT_TRUE(returned);
    window.join();
  }
}

TEST(ReportRelay, AReportMayReportAgainFromInside) {
  // The relay's lock is not held while a report runs: a receiver that reports on (a progress
  // handler that notices a lost connection, say) reaches both receivers.
  ReportRelay relay;
  Receiver task;
  Receiver state;
  relay.setTaskCallback(&task);
  relay.setStateCallback(&state);
  std::atomic<bool> done{false};
  std::thread engine([&] {
    relay.toTask([&](ITaskCallback& receiver) {
      receiver.onDownloadProgress(1, 1);
      relay.toState([](download::IDownloadStateCallBack& s) { s.onConnectionLost(); });
      relay.toTask([](ITaskCallback& t) { t.onInstallProgress(2); });
    });
    done = true;
  });
  const bool returned = test::waitUntil([&] { return done.load(); });
  if (!returned) engine.detach();  // stuck for good: leave it behind rather than hang here
  ASSERT_TRUE(returned);
  engine.join();
  EXPECT_EQ(task.calls(), 2);
  EXPECT_EQ(state.calls(), 1);
}

}  // namespace
}  // namespace tocata::app
