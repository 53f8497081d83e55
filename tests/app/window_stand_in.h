#pragma once
// A stand-in for the main window in controller tests: it receives the controller's reports
// the way the window does (stores them, handles them later on its own thread) and answers its
// questions by a policy. The real window needs a display and its scripts; these tests are about
// the controller's side of the conversation.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/install_man.h"
#include "download/i_download_state_callback.h"
#include "app/i_task_callback.h"

namespace tocata::test {

class WindowStandIn final : public app::ITaskCallback, public download::IDownloadStateCallBack {
 public:
  struct Progress {
    int percent;
    int speed;
    std::chrono::steady_clock::time_point at;
  };

  explicit WindowStandIn(app::InstallMan& man) : man_(man) {
    man_.setTaskCallback(this);
    man_.setStateCallback(this);
    man_.setWorkerEndedCallback([this](const app::RunEnd& end) {
      std::lock_guard lock(mutex_);
      outcomes.push_back(end.outcome);
      ends.push_back(end);
      wake_.notify_all();
    });
  }
  ~WindowStandIn() {
    man_.stop();
    man_.setTaskCallback(nullptr);
    man_.setStateCallback(nullptr);
    man_.setWorkerEndedCallback({});
  }

  // Answers to the check-file questions, in order; an exhausted list answers no.
  std::vector<bool> checkFileAnswers;
  // When set, called instead of answering a check-file question.
  std::function<void()> onCheckFile;
  // Called (on the waiting thread) for each connection loss: reconnects, and gives up (stops
  // the installation) after many losses so a broken download cannot run forever.
  std::function<void()> onLoss = [this] {
    if (connectionLosses > 40) {
      man_.stop();
    } else {
      man_.reconnect(true);
    }
  };

  // Handles reports until the current worker has ended (a worker replaced by a reconnect does
  // not count: the reconnect starts its successor before it returns); false on time-out.
  bool waitForEnd(std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto ended = [this] {
      const auto outcome = man_.lastOutcome();
      return outcome != app::InstallMan::RunOutcome::running && outcome != app::InstallMan::RunOutcome::none;
    };
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!pending_.empty()) {
        auto job = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        job();
        lock.lock();
      }
      if (ended()) return true;
      if (!wake_.wait_until(lock, deadline, [&] { return !pending_.empty() || ended(); })) return false;
    }
  }

  // ITaskCallback / IDownloadStateCallBack: store, and queue work for the waiting thread.
  void onDownloadProgress(int percent, int speed) override {
    std::lock_guard lock(mutex_);
    downloadProgress.push_back({percent, speed, std::chrono::steady_clock::now()});
  }
  void onInstallProgress(int percent) override {
    std::lock_guard lock(mutex_);
    installProgress.push_back(percent);
  }
  void onInstallFinished() override {
    std::lock_guard lock(mutex_);
    ++finished;
  }
  void onCheckFileError(const std::string& url) override {
    queue([this, url] {
      if (onCheckFile) {
        onCheckFile();
        return;
      }
      bool answer = false;
      {
        std::lock_guard lock(mutex_);
        checkFileErrors.push_back(url);
        answer = checkFileErrors.size() <= checkFileAnswers.size() && checkFileAnswers[checkFileErrors.size() - 1];
      }
      man_.answerCheckFile(answer);
    });
  }
  void onConnectionLost() override {
    queue([this] {
      {
        std::lock_guard lock(mutex_);
        ++connectionLosses;
        kindsAtLoss.push_back(man_.engineKind());
      }
      onLoss();
    });
  }
  void onConnectionRestored() override {}
  void onRetrying() override {}
  void onEngineFailed() override {}

  // What arrived (read after waitForEnd).
  std::vector<Progress> downloadProgress;
  std::vector<int> installProgress;
  std::vector<std::string> checkFileErrors;
  std::vector<app::EngineKind> kindsAtLoss;
  std::vector<app::InstallMan::RunOutcome> outcomes;
  std::vector<app::RunEnd> ends;  // what each ended worker handed over
  int finished = 0;
  int connectionLosses = 0;

 private:
  void queue(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(job));
    wake_.notify_all();
  }

  app::InstallMan& man_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace tocata::test
