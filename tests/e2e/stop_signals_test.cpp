// tocata-installer --silent against the local mirror, stopped by the signals a user, a terminal
// or a service manager sends (SIGTERM, SIGINT, SIGHUP) while the setup program runs or a
// package is unpacked, and writing into output nobody reads any more. The installer is started
// as a shell starts a program: default signal dispositions, nothing blocked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// Starts the installer with `args`, the test's environment plus `extraEnv`, standard input from
// /dev/null and standard output and error on `outputFd`, with every signal at its default
// disposition and none blocked (this test process may ignore SIGPIPE, and a child would
// inherit that).
int startInstaller(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int outputFd) {
  std::vector<std::string> argStrings{installerPath().string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const auto& extra : extraEnv) replaced = replaced || nameOf(extra) == nameOf(*e);
    if (!replaced) envStrings.emplace_back(*e);
  }
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

// Starts the installer with its output going to `file`.
int startInstaller(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const int pid = startInstaller(args, extraEnv, fd);
  ::close(fd);
  return pid;
}

// The exit status of a stopped installer. One still running a minute after the stop is killed
// and the stop counts as failed: a stop that never ends the run must fail the test, not hang it.
std::optional<int> exitAfterStop(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls `ready` every 10 ms for up to two minutes (downloads and all that comes before).
bool waitUntil(const std::function<bool()>& ready) {
  for (int i = 0; i < 12000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A process that has ended but whose reaper has not yet collected it counts as gone; one that
// lingers is waited for a little, as whoever adopted it collects it.
bool goneSoon(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool installed(const fs::path& dir) {
  return fs::exists(dir / "Platform.exe") && fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe");
}

// How often the platform's setup program and the game package were requested from the mirror.
int downloadsFetched(const MirrorServer& mirror) {
  return mirror.requests("/files/" + mirror.info()["setupName"].get<std::string>()) +
         mirror.requests("/files/" + mirror.info()["gameName"].get<std::string>());
}

std::vector<std::string> rerunArguments(const fs::path& dir) { return silentInstallArguments(dir, {"--no-launch"}); }

TEST(StopSignals, AStopWhileTheSetupProgramRunsEndsItsWholeGroupAndKeepsTheDownloads) {
  MirrorServer mirror;
  ScratchDir scratch;
  struct Case {
    const char* name;
    int signal;
    bool ignoresTerm;  // the setup program and its child: only the kill after the grace ends them
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, true},
      {"SIGHUP", SIGHUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch / c.name / "arenaplay";
    const fs::path pids = scratch / c.name / "setup-pids";
    fs::create_directories(dir.parent_path());
    // Eleven steps of 2 s: the program writes the platform half-way, long after the stop.
    const std::vector<std::string> env{mirror.deploymentVariable(), "TOCATA_DEMO_SETUP_STEP_MS=2000",
                                       "TOCATA_DEMO_SETUP_CHILD=" + pids.string(),
                                       std::string("TOCATA_DEMO_SETUP_IGNORE_TERM=") + (c.ignoresTerm ? "1" : "0")};
    const int pid = startInstaller(rerunArguments(dir), env, scratch / c.name / "err");
    ASSERT_GT(pid, 0);
    // The setup program runs and has started its child.
    if (!waitUntil([&] { return readFile(pids).find('\n') != std::string::npos; })) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      FAIL() << "the setup program never ran: " << readFile(scratch / c.name / "err");
    }
    int setupPid = 0;
    int childPid = 0;
    std::istringstream(readFile(pids)) >> setupPid >> childPid;
    const int fetched = downloadsFetched(mirror);

    ::kill(pid, c.signal);
    const std::optional<int> status = exitAfterStop(pid);
    const std::string err = readFile(scratch / c.name / "err");
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find(std::string("interrupted (") + c.name + ")"), std::string::npos) << err;
    // The program and the child it started are gone with the stop, whether they ended on
    // SIGTERM or had to be killed, well before the program's half-way mark.
    EXPECT_TRUE(goneSoon(setupPid));
    const bool childGone = goneSoon(childPid);
    EXPECT_TRUE(childGone) << "the setup program's child outlived the installer";
    EXPECT_FALSE(fs::exists(dir / "Platform.exe")) << "the setup program ran on after the stop";
    if (!childGone && readFile("/proc/" + std::to_string(childPid) + "/cmdline").find("TocataSetup") !=
                          std::string::npos) {
      ::kill(childPid, SIGKILL);  // what the installer left running must not outlive the test
    }

    // The same command continues where the stop left it, without fetching anything again.
    const RunResult rerun = runProgram(installerPath(), rerunArguments(dir), {mirror.deploymentVariable()});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_TRUE(installed(dir));
    EXPECT_EQ(downloadsFetched(mirror), fetched) << "a verified download was fetched again";
  }
}

TEST(StopSignals, AStopWhileAPackageIsUnpackedRemovesItsUnpackFolderAndKeepsTheDownloads) {
  // 1 GiB of game data that compresses well: quick to download, seconds to write out.
  MirrorServer mirror({.gameBytes = 1ull << 30});
  ScratchDir scratch;
  const fs::path dir = scratch / "arenaplay";
  const fs::path games = dir / "Games" / "q9" / "2.0";
  const auto unpackFolders = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(games, ec)) {
      if (entry.path().filename().string().rfind(".tocata-unpack-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  };
  const int pid = startInstaller(rerunArguments(dir), {mirror.deploymentVariable()}, scratch / "err");
  ASSERT_GT(pid, 0);
  // The package's data is being written.
  const bool unpacking = waitUntil([&] {
    for (const auto& folder : unpackFolders()) {
      if (fs::exists(folder / "tocata" / "data" / "content.bin")) return true;
    }
    return false;
  });
  if (!unpacking) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "the package was never unpacked: " << readFile(scratch / "err");
  }
  const int fetched = downloadsFetched(mirror);

  ::kill(pid, SIGTERM);
  const std::optional<int> status = exitAfterStop(pid);
  const std::string err = readFile(scratch / "err");
  EXPECT_EQ(status, 130) << err;
  EXPECT_NE(err.find("interrupted (SIGTERM)"), std::string::npos) << err;
  EXPECT_TRUE(unpackFolders().empty()) << "the half-written unpack folder was left";
  EXPECT_FALSE(fs::exists(games / "game")) << "the unpacking ran on after the stop";

  const RunResult rerun = runProgram(installerPath(), rerunArguments(dir), {mirror.deploymentVariable()});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
  EXPECT_TRUE(installed(dir));
  EXPECT_EQ(downloadsFetched(mirror), fetched) << "a verified download was fetched again";
}

TEST(StopSignals, OutputThatCannotBeWrittenNeverStopsTheInstall) {
  MirrorServer mirror;
  ScratchDir scratch;
  struct Case {
    const char* name;
    bool pipe;  // else the output is a device that is always full
  };
  const Case cases[] = {
      {"pipe whose reader has gone (2>&1 | head -1)", true},
      {"full device (/dev/full)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch / (c.pipe ? "pipe" : "full") / "arenaplay";
    fs::create_directories(dir.parent_path());
    int pid = -1;
    if (c.pipe) {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      pid = startInstaller(rerunArguments(dir), {mirror.deploymentVariable()}, fds[1]);
      ::close(fds[1]);
      // The first line is read, then the reader goes, as `head -1` does.
      char ch = 0;
      while (::read(fds[0], &ch, 1) == 1 && ch != '\n') {
      }
      ::close(fds[0]);
    } else {
      pid = startInstaller(rerunArguments(dir), {mirror.deploymentVariable()}, fs::path("/dev/full"));
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForProgram(pid), 0);
    EXPECT_TRUE(installed(dir));
  }
}

TEST(StopSignals, TheExitStatusSaysWhetherTheInstallFinished) {
  // SIGTERM at moments spread over a whole run, from the first request through the downloads,
  // the setup program, the unpacking and the launchers: exit 0 only with the platform and the
  // game in place, 130 only without; either way the same command then finishes the install.
  MirrorServer mirror({.gameBytes = 256ull << 20});
  ScratchDir scratch;
  const std::vector<std::string> env{mirror.deploymentVariable()};
  const auto began = std::chrono::steady_clock::now();
  const RunResult whole = runProgram(installerPath(), rerunArguments(scratch / "whole" / "arenaplay"), env);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const auto span = std::chrono::steady_clock::now() - began;

  std::mt19937 random(20261213);  // the same moments on every run of the test
  std::uniform_real_distribution<double> fraction(0.02, 1.0);
  for (int round = 0; round < 10; ++round) {
    const double at = fraction(random);
    SCOPED_TRACE("stopped at " + std::to_string(static_cast<int>(at * 100)) + "% of a run");
    const fs::path dir = scratch / std::to_string(round) / "arenaplay";
    fs::create_directories(dir.parent_path());
    const int pid = startInstaller(rerunArguments(dir), env, scratch / std::to_string(round) / "err");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(span * at));
    ::kill(pid, SIGTERM);
    const std::optional<int> status = exitAfterStop(pid);
    const std::string err = readFile(scratch / std::to_string(round) / "err");
    ASSERT_TRUE(status == 0 || status == 130) << err;
    EXPECT_EQ(*status == 0, installed(dir)) << err;
    if (status == 130) {
      EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    }

    const RunResult rerun = runProgram(installerPath(), rerunArguments(dir), env);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_TRUE(installed(dir));
  }
}

}  // namespace
}  // namespace tocata::test
