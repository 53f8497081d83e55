// The controller's engine slot: which engine a kind gives, how an engine giving up moves the
// kind on, a renewal from one SDK engine to the next, a start with no engine in the slot, and
// the worker's answer to that. Engines and the SDK library are the real ones from the build;
// nothing here needs a server.
#include "app/engine_slot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "app/install_run.h"
#include "app/progress_meter.h"
#include "app/release_catalogue.h"
#include "app/report_relay.h"
#include "download/engine_recorder.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::u16string u16(const fs::path& path) { return platform::utf8ToUtf16(path.string()); }

// The build's bin folder holds the external program's link and the SDK library.
fs::path helperFolder() { return test::binaryDir() / "bin"; }

// A file already in place with its digest: the SDK finds it complete and reports it finished
// without any transfer.
struct FinishedFile {
  explicit FinishedFile(const fs::path& at) : path(at) {
    std::ofstream(path, std::ios::binary) << "a package that is already here";
  }
  fs::path path;
  std::uint64_t size = 30;
  std::string md5 = "5fed668e59059bab5a88e0634be26ad0";
};

TEST(EngineSlot, ARenewedSdkEngineHearsTheSdk) {
  // A second start, or a new engine folder, renews the engine while the kind is the SDK's: the
  // new engine is made before the old one ends.
  test::ScratchDir dir;
  const FinishedFile file(dir / "pkg.zip");
  test::EngineRecorder recorder;
  EngineSlot slot(recorder, recorder);
  slot.setFolder(helperFolder());
  slot.setKind(EngineKind::sdk);
  slot.renew();
  slot.renew();
  ASSERT_FALSE(slot.isSegmented()) << "the SDK library is not in " << helperFolder();
  slot.start("https://127.0.0.1:9/pkg.zip", u16(file.path), file.size, file.md5);
  ASSERT_TRUE(recorder.waitForReports(1)) << "the renewed engine never reported";
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"finished:" + file.path.string()});
}

TEST(EngineSlot, AnEngineGivingUpMovesTheKindOneStep) {
  test::ScratchDir empty;
  struct Case {
    const char* what;
    fs::path folder;
    EngineKind kind;
    int givingUp;  // reports of the engine in the slot that it cannot finish its file
    EngineKind kindAfter;
    bool behind;  // the slot's engine is to be replaced
  } cases[] = {
      {"the external program gives up: the SDK is next", helperFolder(), EngineKind::external, 1, EngineKind::sdk,
       true},
      {"one engine giving up twice skips no kind", helperFolder(), EngineKind::external, 2, EngineKind::sdk, true},
      {"the SDK gives up: the segmented downloader is next", helperFolder(), EngineKind::sdk, 1,
       EngineKind::segmented, true},
      {"the segmented downloader is the last", helperFolder(), EngineKind::segmented, 1, EngineKind::segmented,
       false},
      {"a missing program: the segmented downloader stands in", empty.path(), EngineKind::external, 0,
       EngineKind::external, false},
      {"the stand-in gives up: nothing comes after it", empty.path(), EngineKind::external, 1,
       EngineKind::segmented, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::EngineRecorder recorder;
    EngineSlot slot(recorder, recorder);
    slot.setFolder(c.folder);
    slot.setKind(c.kind);
    slot.renew();
    EXPECT_EQ(slot.isSegmented(), c.kind == EngineKind::segmented || c.folder == empty.path());
    for (int i = 0; i < c.givingUp; ++i) slot.raiseKind();
    EXPECT_EQ(slot.kind(), c.kindAfter);
    EXPECT_EQ(slot.behindKind(), c.behind);
    slot.renew();
    EXPECT_FALSE(slot.behindKind()) << "a renewal builds the kind that is due";
    EXPECT_EQ(slot.isSegmented(), c.kindAfter == EngineKind::segmented || c.folder == empty.path());
  }
}

TEST(EngineSlot, AStartWithNoEngineSaysWhy) {
  struct Case {
    const char* what;
    bool renewed;
    bool released;
    std::string reason;
  } cases[] = {
      {"no engine was made yet", false, false, "no download engine was made"},
      {"the engines were released", true, true, "the download engines were shut down"},
      {"an engine is in the slot", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const FinishedFile file(dir / "pkg.zip");
    test::EngineRecorder recorder;
    EngineSlot slot(recorder, recorder);
    slot.setFolder(helperFolder());
    slot.setKind(EngineKind::sdk);
    if (c.renewed) slot.renew();
    if (c.released) slot.release();
    const auto problem = slot.start("https://127.0.0.1:9/pkg.zip", u16(file.path), file.size, file.md5);
    EXPECT_EQ(problem.value_or(""), c.reason);
    if (!problem) {
      EXPECT_TRUE(recorder.waitForReports(1)) << "the engine that took the file reports on it";
    }
  }
}

// The window's side of a run: the check-file question, and how the run ended.
class RunWatcher : public ITaskCallback {
 public:
  virtual ~RunWatcher() = default;
  void onDownloadProgress(int, int) override {}
  void onInstallProgress(int) override {}
  void onInstallFinished() override {}
  void onCheckFileError(const std::string&) override {
    std::lock_guard lock(mutex_);
    asked_ = true;
    changed_.notify_all();
  }
  void ended(RunOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    changed_.notify_all();
  }
  // Waits until the run ended or asked about a damaged file; false when neither came.
  bool waitForEndOrQuestion() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return outcome_.has_value() || asked_; });
  }
  bool asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::optional<RunOutcome> outcome() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  std::optional<RunOutcome> outcome_;
};

TEST(EngineSlot, ARunWithNoEngineEndsFailedWithTheReason) {
  test::ScratchDir dir;
  ReleaseFile file;
  file.name = "pkg.zip";
  file.kind = ReleaseFile::kGamePackage;
  file.size = 10;
  file.url = "https://127.0.0.1:9/pkg.zip";
  file.md5 = "0123456789abcdef0123456789abcdef";
  file.localPath = u16(dir / "pkg.zip");
  ReleaseCatalogue catalogue;
  catalogue.replace({file});
  test::EngineRecorder engineReports;
  EngineSlot engines(engineReports, engineReports);  // never filled
  ReportRelay reports;
  RunWatcher watcher;
  reports.setTaskCallback(&watcher);
  ProgressMeter meter;
  InstallRun run(catalogue, engines, reports, meter);
  run.setEndedCallback([&](const RunEnd& end) { watcher.ended(end.outcome); });
  RunSettings settings;
  settings.installDir = u16(dir.path());
  settings.folderClaimed = true;

  testing::internal::CaptureStderr();
  run.start(settings);
  const bool settled = watcher.waitForEndOrQuestion();
  run.stop();
  const std::string said = testing::internal::GetCapturedStderr();
  reports.setTaskCallback(nullptr);
  ASSERT_TRUE(settled);
  EXPECT_FALSE(watcher.asked()) << "a file nobody downloaded is not a damaged download";
  EXPECT_EQ(watcher.outcome(), RunOutcome::failed);
  const std::string why = run.lastRun().problem;
  EXPECT_NE(why.find("pkg.zip"), std::string::npos) << why << said;
  EXPECT_NE(why.find("no download engine was made"), std::string::npos) << why << said;
}

}  // namespace
}  // namespace tocata::app
