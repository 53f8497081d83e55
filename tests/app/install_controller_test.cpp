// The install controller end to end: release documents, downloads with the real engines from
// the local mirror, verification, the check-file question, the engine chain and the hand-over
// to the setup program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "analytics/installer_analytics.h"
#include "app/download_files.h"
#include "app/file_md5.h"
#include "app/install_man.h"
#include "core/deployment.h"
#include "platform/text.h"
#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "window_stand_in.h"

namespace fs = std::filesystem;
using namespace tocata;
using app::InstallMan;
using test::WindowStandIn;

namespace {

test::MirrorServer* gMirror = nullptr;

// One mirror for the whole process: the service addresses are fixed once per process.
class MirrorEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    mirror_ = std::make_unique<test::MirrorServer>();
    gMirror = mirror_.get();
    setenv("TOCATA_DEPLOYMENT", mirror_->deploymentFile().c_str(), 1);
    ASSERT_EQ(core::loadDeploymentSettings({}), std::nullopt);
    // Analytics are not under test here; keep the SDK out of these processes.
    analytics::EntryPoints silent;
    silent.launch = [](const char16_t*, const char16_t*, const char16_t*) {};
    silent.exit = [] {};
    silent.track = [](const char16_t*, const AppAttributeList*) {};
    silent.trackEx = [](const char16_t*, const char16_t*, const char16_t*, const AppAttributeList*) {};
    analytics::setEntryPoints(silent);
  }
  void TearDown() override {
    gMirror = nullptr;
    mirror_.reset();
  }

 private:
  std::unique_ptr<test::MirrorServer> mirror_;
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new MirrorEnvironment);

std::u16string u16(const fs::path& p) { return platform::localeToUtf16(p.string()); }

class InstallController : public testing::Test {
 protected:
  InstallController()
      : man_([] { return std::vector<std::u16string>{u"tocata-installer", u"-s", u"/d/tocata@12345.exe"}; }) {
    man_.setEngineFolder(engines_.path());  // no helper programs: the segmented downloader
    installDir_ = scratch_ / "arenaplay";
  }

  // What the window does before the install button: map, configuration, folder, preparation.
  void prepare(bool game) {
    man_.queryMapInfo();
    man_.loadReleaseConfig();
    if (game) man_.setGameSelected(true);
    fs::create_directories(installDir_);
    std::string message;
    ASSERT_EQ(man_.claimInstallFolder(u16(installDir_), message), app::FolderClaim::Status::ready) << message;
    ASSERT_TRUE(man_.prepareDownloads(u16(installDir_)));
  }

  // A download an earlier run of the installer left: the file with the installer's record.
  void plant(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    const auto& release = gMirror->info()["release"];
    const auto& entry = path == setupPath() ? release["platform"] : release["game"];
    std::string error;
    ASSERT_TRUE(app::writeDownloadRecord(path, {entry["md5"], entry["size"], std::nullopt}, error)) << error;
  }

  fs::path staging() const { return installDir_ / ".tocata-downloads"; }
  fs::path setupPath() const { return staging() / gMirror->info()["setupName"].get<std::string>(); }
  fs::path gamePath() const { return staging() / gMirror->info()["gameName"].get<std::string>(); }
  std::string gameUrl() const { return gMirror->info()["release"]["game"]["game_url"]; }

  test::ScratchDir scratch_;
  test::ScratchDir engines_;
  fs::path installDir_;
  InstallMan man_;
};

}  // namespace

TEST_F(InstallController, LargeGameAndPlatformProgressStaysBelowNinetyUntilBothAreDone) {
  // A 3 GB package, sparse on the server's disk.
  const fs::path big = gMirror->www() / "files" / "big-game.zip";
  { std::ofstream(big, std::ios::binary); }
  fs::resize_file(big, 3'000'000'000ull);
  const std::string md5 = app::fileMd5Hex(big).value();
  std::ifstream demoConfig(gMirror->www().string() + "/pl/up1_patchlist_prodkx7");
  const std::string demo((std::istreambuf_iterator<char>(demoConfig)), std::istreambuf_iterator<char>());
  gMirror->writeDocument("/pl/up1_patchlist_prodkx7",
                         R"({"2.0": {"game_url": ")" + gMirror->root() + R"(/files/big-game.zip", "md5": ")" + md5 +
                             R"(", "big_version": "2.0", "size": 3000000000}})");
  prepare(true);
  gMirror->writeDocument("/pl/up1_patchlist_prodkx7", demo);  // the other tests use the demo package
  EXPECT_EQ(man_.totalBytes(), 3'000'000'000ull + gMirror->info()["release"]["platform"]["size"].get<std::uint64_t>());

  WindowStandIn window(man_);
  man_.start(u16(installDir_));
  const bool ended = window.waitForEnd(std::chrono::seconds(600));
  fs::remove(big);
  ASSERT_TRUE(ended);
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::finished);
  ASSERT_GE(window.downloadProgress.size(), 3u);
  const auto& last = window.downloadProgress.back();
  EXPECT_EQ(last.percent, 90);  // the hand-over, once every file is complete
  EXPECT_EQ(last.speed, 0);
  for (size_t i = 0; i + 1 < window.downloadProgress.size(); ++i) {
    EXPECT_LT(window.downloadProgress[i].percent, 90) << "report " << i;
    if (i > 0) {
      // One report per 300 ms; the slack covers the time between the decision and the call.
      const auto gap = window.downloadProgress[i].at - window.downloadProgress[i - 1].at;
      EXPECT_GE(gap, std::chrono::milliseconds(250)) << "report " << i;
    }
  }
  EXPECT_EQ(window.installProgress.back(), 100);
  EXPECT_EQ(window.finished, 1);
  EXPECT_TRUE(fs::exists(installDir_ / "Platform.exe"));
  EXPECT_FALSE(fs::exists(setupPath()));  // installed downloads are removed
  // The package is zeros, not a zip: it is not installed, so its download stays for the next run.
  EXPECT_TRUE(fs::exists(gamePath().parent_path() / "big-game.zip"));
}

TEST_F(InstallController, IntactFileAlreadyPresentIsVerifiedNotDownloaded) {
  prepare(false);
  plant(setupPath(), test::readFile(gMirror->www() / "files" / setupPath().filename()));
  const int before = gMirror->requests("/files/" + setupPath().filename().string());

  WindowStandIn window(man_);
  man_.start(u16(installDir_));
  ASSERT_TRUE(window.waitForEnd());
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::finished);
  EXPECT_EQ(gMirror->requests("/files/" + setupPath().filename().string()), before);
  EXPECT_TRUE(window.checkFileErrors.empty());
  EXPECT_TRUE(fs::exists(installDir_ / "Platform.exe"));
}

TEST_F(InstallController, CorruptFilesAreDeletedAskedAboutOnceAndFetchedAgain) {
  prepare(true);
  plant(setupPath(), "not the setup program");
  plant(gamePath(), "not the game package");
  const int setupBefore = gMirror->requests("/files/" + setupPath().filename().string());
  const int gameBefore = gMirror->requests("/files/" + gamePath().filename().string());

  WindowStandIn window(man_);
  window.checkFileAnswers = {true};
  man_.start(u16(installDir_));
  ASSERT_TRUE(window.waitForEnd());
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::finished);
  // Two bad files, one question, naming the first of them (game packages come first).
  EXPECT_EQ(window.checkFileErrors, std::vector<std::string>{gameUrl()});
  EXPECT_GT(gMirror->requests("/files/" + setupPath().filename().string()), setupBefore);
  EXPECT_GT(gMirror->requests("/files/" + gamePath().filename().string()), gameBefore);
  EXPECT_TRUE(fs::exists(installDir_ / "Platform.exe"));
}

TEST_F(InstallController, AnsweringNoToTheCheckFileQuestionStopsTheInstallation) {
  prepare(false);
  plant(setupPath(), "not the setup program");

  WindowStandIn window(man_);  // no answers: the user says no
  man_.start(u16(installDir_));
  ASSERT_TRUE(window.waitForEnd());
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::stopped);
  EXPECT_EQ(window.checkFileErrors.size(), 1u);
  EXPECT_FALSE(fs::exists(setupPath()));  // the damaged file is gone
  EXPECT_FALSE(fs::exists(installDir_ / "Platform.exe"));
  EXPECT_EQ(window.finished, 0);
}

// Nobody to ask (the window is gone, or never took the reports): the damaged file is neither
// fetched again unasked nor installed, and the run ends as failed, saying why.
TEST_F(InstallController, AFailedCheckWithNobodyToAskEndsTheRunInsteadOfFetchingAgain) {
  prepare(false);
  plant(setupPath(), "not the setup program");
  const std::string setupFile = "/files/" + setupPath().filename().string();
  const int before = gMirror->requests(setupFile);

  WindowStandIn window(man_);
  man_.setTaskCallback(nullptr);
  man_.start(u16(installDir_));
  ASSERT_TRUE(window.waitForEnd());
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::failed);
  EXPECT_NE(man_.lastRun().shortfall().find("nobody to ask"), std::string::npos) << man_.lastRun().shortfall();
  EXPECT_EQ(gMirror->requests(setupFile), before);
  EXPECT_FALSE(fs::exists(installDir_ / "Platform.exe"));
}

// A verified setup program whose mode cannot be changed (an immutable file here; a file system
// without modes in the field) cannot be run, and the run names that cause.
TEST_F(InstallController, ASetupProgramThatCannotBeMadeExecutableIsNamedAsTheCause) {
  prepare(false);
  plant(setupPath(), test::readFile(gMirror->www() / "files" / setupPath().filename()));
  const test::RunResult immutable = test::runProgram("/usr/bin/chattr", {"+i", setupPath().string()});
  if (immutable.exitCode != 0) GTEST_SKIP() << "no immutable files here: " << immutable.err;

  WindowStandIn window(man_);
  man_.start(u16(installDir_));
  const bool ended = window.waitForEnd();
  test::runProgram("/usr/bin/chattr", {"-i", setupPath().string()});
  ASSERT_TRUE(ended);
  ASSERT_EQ(window.ends.size(), 1u);
  const app::SetupRun& setup = window.ends.front().setup;
  EXPECT_FALSE(setup.started);
  EXPECT_NE(setup.error.find("could not be made executable"), std::string::npos) << setup.error;
  EXPECT_NE(setup.error.find("Operation not permitted"), std::string::npos) << setup.error;
  EXPECT_FALSE(fs::exists(installDir_ / "Platform.exe"));
  EXPECT_TRUE(fs::exists(setupPath()));  // kept for the next run
}

// A receiver that fails on the worker's thread, even with something that is not a
// std::exception, ends the run as failed, which the owner hears, instead of ending the process.
TEST_F(InstallController, AReceiverThatThrowsEndsTheRunAsFailed) {
  prepare(false);
  plant(setupPath(), "not the setup program");  // the worker asks about it on its own thread
  struct Throwing : app::ITaskCallback {
    virtual ~Throwing() = default;
    void onDownloadProgress(int, int) override {}
    void onInstallProgress(int) override {}
    void onInstallFinished() override {}
    void onCheckFileError(const std::string&) override { throw 42; }
  } throwing;
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<InstallMan::RunOutcome> outcomes;
  man_.setTaskCallback(&throwing);
  man_.setWorkerEndedCallback([&](const InstallMan::RunEnd& end) {
    std::lock_guard lock(mutex);
    outcomes.push_back(end.outcome);
    ended.notify_all();
  });
  man_.start(u16(installDir_));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(300), [&] { return !outcomes.empty(); }));
  }
  man_.stop();
  man_.setTaskCallback(nullptr);
  man_.setWorkerEndedCallback({});
  EXPECT_EQ(outcomes, std::vector<InstallMan::RunOutcome>{InstallMan::RunOutcome::failed});
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::failed);
}

TEST_F(InstallController, StopWhileTheCheckFileQuestionIsOpenEndsTheWorker) {
  prepare(false);
  plant(setupPath(), "not the setup program");
  WindowStandIn window(man_);
  bool asked = false;
  // The window is closed instead of answering: the worker must not wait for the answer forever.
  window.onCheckFile = [&] {
    asked = true;
    man_.stop();
  };
  man_.start(u16(installDir_));
  ASSERT_TRUE(window.waitForEnd());
  EXPECT_TRUE(asked);
  EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::stopped);
}

TEST_F(InstallController, FailingExternalProgramLeadsThroughTheEngineChain) {
  // An external downloader that gives up at once, leaving no control file: the next kind takes
  // over at the first loss, whatever else the failing program reports. With the SDK library
  // beside it the SDK does the download; without it, the segmented downloader.
  const fs::path program = engines_ / "ReviravirEzorid.exe";
  std::ofstream(program) << "#!/bin/sh\nexit 1\n";
  fs::permissions(program, fs::perms::owner_all);
  for (const bool sdkBeside : {false, true}) {
    SCOPED_TRACE(sdkBeside ? "SDK beside" : "no SDK");
    if (sdkBeside) fs::copy_file(test::binaryDir() / "bin" / "HalyardOrbit.dll", engines_ / "HalyardOrbit.dll");
    installDir_ = scratch_ / (sdkBeside ? "with-sdk" : "without-sdk") / "arenaplay";
    prepare(false);
    man_.setEngineKind(app::EngineKind::external);
    man_.setEngineFolder(engines_.path());
    ASSERT_FALSE(man_.engineIsSegmented());

    WindowStandIn window(man_);
    man_.start(u16(installDir_));
    ASSERT_TRUE(window.waitForEnd());
    EXPECT_EQ(man_.lastOutcome(), InstallMan::RunOutcome::finished);
    EXPECT_EQ(window.kindsAtLoss, std::vector<app::EngineKind>{app::EngineKind::sdk});
    EXPECT_EQ(man_.engineIsSegmented(), !sdkBeside);
    EXPECT_TRUE(fs::exists(installDir_ / "Platform.exe"));
  }
}

TEST_F(InstallController, AStartIntoFoldersAnotherControllerHoldsEndsFailedWithoutTouchingThem) {
  std::string message;
  ASSERT_EQ(man_.claimInstallFolder(u16(installDir_), message), app::FolderClaim::Status::ready) << message;

  // A second controller (as in a second installer process) readied the same way.
  InstallMan other([] { return std::vector<std::u16string>{u"tocata-installer", u"-s", u"/d/tocata@12345.exe"}; });
  other.setEngineFolder(engines_.path());
  other.queryMapInfo();
  other.loadReleaseConfig();
  ASSERT_TRUE(other.prepareDownloads(u16(installDir_)));
  EXPECT_EQ(other.claimInstallFolder(u16(installDir_), message), app::FolderClaim::Status::busy);
  EXPECT_NE(message.find(scratch_.path().string()), std::string::npos) << message;

  WindowStandIn window(other);
  other.start(u16(installDir_));  // the window's path: start without a claim of its own
  ASSERT_TRUE(window.waitForEnd());
  EXPECT_EQ(other.lastOutcome(), InstallMan::RunOutcome::failed);
  EXPECT_FALSE(fs::exists(setupPath()));
  // Only the first controller's own (empty) downloads folder is there.
  std::vector<fs::path> left;
  for (const auto& entry : fs::recursive_directory_iterator(installDir_)) left.push_back(entry.path());
  EXPECT_EQ(left, (std::vector<fs::path>{staging(), staging() / ".tocata-staging"}));
}

TEST_F(InstallController, FactoryPicksEnginesByTheFilesBesideTheInstaller) {
  std::ofstream(engines_ / "ReviravirEzorid.exe") << "#!/bin/sh\nexit 1\n";
  struct Case {
    app::EngineKind kind;
    bool segmented;
  };
  // No SDK library beside the installer: its kind falls to the segmented downloader.
  const Case cases[] = {{app::EngineKind::external, false}, {app::EngineKind::sdk, true},
                        {app::EngineKind::segmented, true}};
  for (const auto& c : cases) {
    man_.setEngineKind(c.kind);
    man_.createDownloadEngine();
    EXPECT_EQ(man_.engineIsSegmented(), c.segmented) << "kind " << static_cast<int>(c.kind);
  }
}

TEST(InstallControllerFiles, RemoveDownloadTakesOnlyTheInstallersOwnFilesWithTheirRecords) {
  test::ScratchDir dir;
  // The installer's download: its record proves it, and the engines' records go with it.
  for (const char* name : {"f.zip", "f.zip.cfg", "f.zip.aria2"}) std::ofstream(dir / name) << "x";
  std::string error;
  ASSERT_TRUE(app::writeDownloadRecord(dir / "f.zip", {"00112233445566778899aabbccddeeff", 1, std::nullopt}, error));
  EXPECT_TRUE(InstallMan::removeDownload(u16(dir / "f.zip")));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(InstallMan::removeDownload(u16(dir / "missing.zip")));  // nothing there is fine
  // Files of the same names without the installer's record stay.
  for (const char* name : {"g.zip", "g.zip.cfg", "g.zip.aria2"}) std::ofstream(dir / name) << "mine";
  EXPECT_FALSE(InstallMan::removeDownload(u16(dir / "g.zip")));
  for (const char* name : {"g.zip", "g.zip.cfg", "g.zip.aria2"}) EXPECT_EQ(test::readFile(dir / name), "mine");
}

TEST(InstallControllerFiles, DownloadsLandInTheInstallersOwnFolderInsideTheInstallationFolder) {
  EXPECT_EQ(InstallMan::localPathOf(u"/games/arenaplay", "a.exe"), u"/games/arenaplay/.tocata-downloads/a.exe");
  EXPECT_EQ(InstallMan::localPathOf(u"/games/arenaplay/", "a.exe"), u"/games/arenaplay/.tocata-downloads/a.exe");
  EXPECT_EQ(InstallMan::localPathOf(u"", "a.exe"), u"");
}
