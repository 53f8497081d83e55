#include "platform/process_launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/test_paths.h"

using namespace tocata::platform;
using tocata::test::ScratchDir;

namespace {

using tocata::test::readFile;
// Waits until `path` holds a complete line (the child writes it asynchronously).
std::string waitForLine(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// A process that has ended but whose reaper has not yet collected it counts as gone.
bool processGone(int pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

TEST(LaunchDetached, RunsTheProgramWithItsArgumentsUntouchedAndLeavesNoChild) {
  ScratchDir dir;
  auto out = dir / "out.txt";
  std::string error;
  // The argument carries characters a shell would act on; it must arrive as one word.
  int pid = launchDetached("/bin/sh",
                           {"sh", "-c", "printf '%s|%s\\n' \"$1\" \"$(pwd)\" > \"$2\"", "sh",
                            "a b;$HOME&'\"*", out.string()},
                           error, dir.path());
  ASSERT_GT(pid, 0) << error;
  EXPECT_EQ(waitForLine(out), "a b;$HOME&'\"*|" + dir.path().string() + "\n");
  // Not our child: nothing for us to reap.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(LaunchDetached, MissingProgramIsReported) {
  ScratchDir dir;
  std::string error;
  EXPECT_EQ(launchDetached(dir / "Platform.exe", {"Platform.exe"}, error), 0);
  EXPECT_NE(error.find("Platform.exe"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(launchDetached("/bin/true", {"true"}, error, dir / "missing-folder"), 0);
  EXPECT_FALSE(error.empty());
}

TEST(HiddenProcess, ReportsExitCodesAndSignals) {
  struct Case {
    std::string script;
    int code;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"read line; exit $?", 1},  // standard input is /dev/null: read meets its end at once
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    HiddenProcess child;
    std::string error;
    ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", c.script}, {}, error)) << error;
    EXPECT_EQ(child.waitFor(10000), c.code) << c.script;
    EXPECT_EQ(child.waitFor(0), c.code) << "the code stays once collected";
  }
}

TEST(HiddenProcess, WaitTimesOutThenKillEndsTheChild) {
  HiddenProcess child;
  std::string error;
  ASSERT_TRUE(child.start("/bin/sleep", {"sleep", "30"}, {}, error)) << error;
  EXPECT_EQ(child.waitFor(50), std::nullopt);
  child.kill();
  EXPECT_EQ(child.waitFor(10000), 128 + SIGKILL);
}

TEST(HiddenProcess, StartFailures) {
  ScratchDir dir;
  HiddenProcess missing;
  std::string error;
  EXPECT_FALSE(missing.start(dir / "setup.exe", {"setup.exe"}, {}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.waitFor(0), std::nullopt);

  HiddenProcess twice;
  ASSERT_TRUE(twice.start("/bin/true", {"true"}, {}, error)) << error;
  EXPECT_FALSE(twice.start("/bin/true", {"true"}, {}, error));
  EXPECT_EQ(twice.waitFor(-1), 0);
}

TEST(HiddenProcess, DestructionKillsARunningChild) {
  int pid = 0;
  {
    HiddenProcess child;
    std::string error;
    ASSERT_TRUE(child.start("/bin/sleep", {"sleep", "30"}, {}, error)) << error;
    pid = child.processId();
  }
  EXPECT_TRUE(processGone(pid));
}

TEST(HiddenProcess, ChildDiesWithTheProcessThatStartedIt) {
  ScratchDir dir;
  auto pidFile = dir / "pid.txt";
  // A stand-in installer: a forked copy of this test that starts the child and then dies
  // without running any destructor.
  pid_t installer = ::fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    static HiddenProcess child;
    std::string error;
    if (!child.start("/bin/sleep", {"sleep", "30"}, {}, error)) _exit(2);
    std::ofstream(pidFile) << child.processId() << "\n";
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int pid = std::stoi(waitForLine(pidFile));
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = processGone(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}
