// The setup runner with real programs: the switches the program receives, the progress read
// from its log, and the events of its exit code.
#include "app/setup_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "analytics/installer_analytics.h"
#include "core/flavour.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tocata;

namespace {

// Analytics events are observed at the SDK's entry point: the SDK keeps nothing a test can read.
std::vector<std::string> gEvents;
void recordTrack(const char16_t* id, const AppAttributeList*) { gEvents.push_back(platform::utf16ToUtf8(id)); }

class SetupRunner : public testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    analytics::EntryPoints entryPoints;
    entryPoints.track = &recordTrack;
    analytics::setEntryPoints(entryPoints);
    setenv("TMPDIR", dir_.path().c_str(), 1);  // the log goes to the temporary folder
  }
  void TearDown() override {
    analytics::setEntryPoints({});
    unsetenv("TMPDIR");
  }

  // A setup program that writes `logText` into its log, waits long enough for the runner to
  // read it once, and exits with `exitCode`.
  fs::path script(const std::string& logText, int exitCode) {
    const fs::path path = dir_ / "Setup-1.0.exe";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s' '" << logText << "' > \"$TMPDIR/$(basename \"$0\").log\"\n"
                        << "sleep 1.3\nexit " << exitCode << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  test::ScratchDir dir_;
};

}  // namespace

TEST(SetupArguments, SwitchesPerFlavourAndOptions) {
  const auto both = app::setupArguments(u"/games/my arena", true, true);
  const auto none = app::setupArguments(u"/games/my arena", false, false);
  if (core::isQx()) {
    EXPECT_EQ(both, (std::vector<std::u16string>{u"/S", u"/NCRC", u"/L=1033", u"/NRUN=1", u"/MLNK=1", u"/MARN=1",
                                                 u"/D=/games/my arena"}));
    EXPECT_EQ(none, (std::vector<std::u16string>{u"/S", u"/NCRC", u"/L=1033", u"/NRUN=1", u"/D=/games/my arena"}));
  } else {
    const std::u16string language = core::isEdu() ? u"/L=2052" : u"/L=0";  // this test runs for edu and prod
    EXPECT_EQ(both, (std::vector<std::u16string>{u"/S", u"/NCRC", language, u"/D=/games/my arena"}));
    EXPECT_EQ(none, both);
  }
}

TEST(SetupArguments, LogPercentReading) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"40", 40}, {"57%", 57}, {"  +7\n", 7}, {"100", 100}, {"101", std::nullopt},
      {"-1", std::nullopt}, {"abc", 0}, {"", 0}, {"99999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(app::parseSetupLogPercent(text), expected) << text;
}

TEST_F(SetupRunner, TheDemoSetupProgramGetsEverySwitchAsOneArgument) {
  const fs::path program = dir_ / "TocataSetup.exe";
  fs::copy_file(test::binaryDir() / "bin" / "demo-setup", program);
  const fs::path record = dir_ / "args.json";
  setenv("TOCATA_DEMO_SETUP_RECORD", record.c_str(), 1);
  setenv("TOCATA_DEMO_SETUP_STEP_MS", "10", 1);
  const fs::path folder = dir_ / "my arena" / "Tocata";
  std::vector<int> progress;
  const auto run = app::runSetupProgram(program, app::setupArguments(platform::localeToUtf16(folder.string()), true, false),
                                        [&](int p) { progress.push_back(p); });
  unsetenv("TOCATA_DEMO_SETUP_RECORD");
  unsetenv("TOCATA_DEMO_SETUP_STEP_MS");
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> expected = {"/S", "/NCRC"};
  expected.push_back(core::isQx() ? "/L=1033" : core::isEdu() ? "/L=2052" : "/L=0");
  if (core::isQx()) {
    expected.push_back("/NRUN=1");
    expected.push_back("/MLNK=1");
  }
  expected.push_back("/D=" + folder.string());
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(record)).get<std::vector<std::string>>(), expected);
  EXPECT_TRUE(fs::exists(folder / "Platform.exe"));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 95);
}

TEST_F(SetupRunner, ProgressFromTheLogAndTheExitCodeEvents) {
  struct Case {
    const char* log;
    int exitCode;
    std::vector<int> progress;
    const char* event;
  };
  const Case cases[] = {
      {"40", 0, {92, 95}, "install_platform_success"},
      {"57%", 0, {92, 95}, "install_platform_success"},
      {"100", 3, {95, 95}, "install_platform_failed"},
      {"101", 0, {95}, "install_platform_success"},
      {"-1", 0, {95}, "install_platform_success"},
  };
  for (const auto& c : cases) {
    gEvents.clear();
    std::vector<int> progress;
    const auto run = app::runSetupProgram(script(c.log, c.exitCode), {u"/S"}, [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The program may still be writing when the first second ends: read values must match.
    std::vector<int> distinct;
    for (int p : progress) {
      if (distinct.empty() || distinct.back() != p || p == 95) distinct.push_back(p);
    }
    EXPECT_EQ(distinct, c.progress) << c.log;
    if (core::isQx()) {
      EXPECT_EQ(gEvents, std::vector<std::string>{c.event}) << c.log;
    } else {
      EXPECT_TRUE(gEvents.empty());
    }
  }
}

TEST_F(SetupRunner, TheLogLivesInAPrivateFolderOfItsOwnRemovedAfterTheRun) {
  // What another user may have left at "<temp>/<program>.log": the run neither stops at it nor
  // touches it, and nothing is written through it.
  const fs::path victim = dir_ / "victim.txt";
  const fs::path stale = dir_ / "Setup-1.0.exe.log";
  const fs::path record = dir_ / "seen.txt";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a folder that cannot be removed",
       [&] {
         fs::create_directory(stale);
         std::ofstream(stale / "other-user.txt") << "theirs";
       }},
      {"a link to another file", [&] { fs::create_symlink(victim, stale); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(stale);
    std::ofstream(victim) << "victim";
    c.plant();
    const fs::path program = dir_ / "Setup-1.0.exe";
    std::ofstream(program) << "#!/bin/sh\nstat -c '%a %n' \"$TMPDIR\" > '" << record.string() << "'\n"
                           << "printf 40 > \"$TMPDIR/$(basename \"$0\").log\"\nsleep 1.3\n";
    fs::permissions(program, fs::perms::owner_all);
    std::vector<int> progress;
    const auto run = app::runSetupProgram(program, {u"/S"}, [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 92), progress.end()) << "the log was read";
    EXPECT_EQ(test::readFile(victim), "victim");
    EXPECT_TRUE(fs::exists(fs::symlink_status(stale))) << "another user's file is not removed";
    // The program was told a folder of its own, only this user may enter, gone after the run.
    const std::string seen = test::readFile(record);
    ASSERT_GT(seen.size(), 4u);
    EXPECT_EQ(seen.substr(0, 4), "700 ");
    const fs::path folder = seen.substr(4, seen.size() - 5);
    EXPECT_EQ(folder.parent_path(), dir_.path());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  }
}

TEST_F(SetupRunner, AStopEndsTheProgramAndEverythingItStartedInItsGroup) {
  // The demo setup program, slowed down so it would run for minutes, starts a child that
  // sleeps for an hour; the stop comes once both run. Whether they end on SIGTERM or ignore it
  // (and are killed after the grace), neither is left, and the run says it was stopped.
  const fs::path program = dir_ / "TocataSetup.exe";
  fs::copy_file(test::binaryDir() / "bin" / "demo-setup", program);
  const fs::path folder = dir_ / "arena";
  for (const bool ignoresTerm : {false, true}) {
    SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "ends on SIGTERM");
    gEvents.clear();
    const fs::path pids = dir_ / (ignoresTerm ? "pids-ignoring" : "pids");
    setenv("TOCATA_DEMO_SETUP_STEP_MS", "60000", 1);
    setenv("TOCATA_DEMO_SETUP_CHILD", pids.c_str(), 1);
    setenv("TOCATA_DEMO_SETUP_IGNORE_TERM", ignoresTerm ? "1" : "0", 1);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
      test::waitForLine(pids);  // the program and its child run (or 5 s passed)
      stop.store(true);
    });
    std::vector<int> progress;
    const auto run = app::runSetupProgram(program, app::setupArguments(platform::localeToUtf16(folder.string()), false, false),
                                          [&](int p) { progress.push_back(p); }, &stop);
    stopper.join();
    unsetenv("TOCATA_DEMO_SETUP_STEP_MS");
    unsetenv("TOCATA_DEMO_SETUP_CHILD");
    unsetenv("TOCATA_DEMO_SETUP_IGNORE_TERM");
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.started) << "a stopped program did not finish";
    EXPECT_EQ(run.exitCode, 128 + (ignoresTerm ? SIGKILL : SIGTERM));
    EXPECT_EQ(std::find(progress.begin(), progress.end(), 95), progress.end()) << "no end is reported";
    EXPECT_TRUE(gEvents.empty()) << "neither success nor failure is recorded";
    int programPid = 0;
    int childPid = 0;
    std::istringstream(test::readFile(pids)) >> programPid >> childPid;
    ASSERT_GT(childPid, 0) << "the program started no child";
    // The child was adopted by whoever reaps orphans; it is gone or a zombie at most.
    bool childGone = false;
    for (int i = 0; i < 500 && !childGone; ++i) {
      const std::string stat = test::readFile("/proc/" + std::to_string(childPid) + "/stat");
      childGone = stat.empty() || stat.find(") Z") != std::string::npos;
      if (!childGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(childGone) << "the program's child outlived the stop";
    if (!childGone) ::kill(childPid, SIGKILL);
  }
}

TEST_F(SetupRunner, AProgramThatCannotStartIsAFailedRunWithoutEvents) {
  std::vector<int> progress;
  const auto run = app::runSetupProgram(dir_ / "missing.exe", {u"/S"}, [&](int p) { progress.push_back(p); });
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.error.empty());
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(gEvents.empty());
  EXPECT_FALSE(app::runSetupProgram({}, {}, {}).started);
}
