// A whole unattended install killed outright (SIGKILL) at 20 moments spread over its run, from
// the first request through download, verification, the setup program and unpacking: the next
// run of the same command always ends with exit 0 and the platform and the game in place, and
// nothing is left where the downloads go.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

TEST(KillAnywhere, EveryRerunAfterAKillFinishesTheInstall) {
  // About a second of download, one of setup, then the unpacking.
  MirrorServer mirror({.gameBytes = 8ull << 20, .limitRate = "4m"});
  ScratchDir scratch;
  const std::vector<std::string> env{mirror.deploymentVariable()};

  // How long an undisturbed run takes, to spread the moments over it.
  const auto began = std::chrono::steady_clock::now();
  const RunResult whole = runProgram(installerPath(), silentInstallArguments(scratch / "whole" / "arenaplay",
                                                                             {"--no-launch"}), env);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const auto span = std::chrono::steady_clock::now() - began;

  std::mt19937 random(20261213);  // the same moments on every run of the test
  std::uniform_real_distribution<double> fraction(0.02, 0.98);
  for (int round = 0; round < 20; ++round) {
    const double at = fraction(random);
    SCOPED_TRACE("killed at " + std::to_string(static_cast<int>(at * 100)) + "% of a run");
    const fs::path dir = scratch / std::to_string(round) / "arenaplay";
    std::vector<std::string> argv{installerPath().string()};
    for (const auto& a : silentInstallArguments(dir, {"--no-launch"})) argv.push_back(a);
    const int pid = spawnProgram(argv, {{}, "/dev/null", env});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(span * at));
    ::kill(pid, SIGKILL);
    waitForProgram(pid);

    const RunResult rerun = runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), env);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_TRUE(fs::exists(dir / "Platform.exe"));
    EXPECT_TRUE(fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
    for (const auto& entry : fs::directory_iterator(dir.parent_path())) {
      EXPECT_EQ(entry.path().filename(), "arenaplay") << "left beside the installation";
    }
  }
}

}  // namespace
}  // namespace tocata::test
