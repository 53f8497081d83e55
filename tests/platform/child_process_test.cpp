#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/test_paths.h"

using namespace tocata::platform;
using tocata::test::ScratchDir;

namespace {

using tocata::test::readFile;
using tocata::test::waitForLine;


// A process that has ended but whose reaper has not yet collected it counts as gone.
bool processGone(int pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Gone within a bounded wait (a killed process's reaper may collect it a little later).
bool goneSoon(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (processGone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Everything the child writes until it closes its side, or until `stopAt` appears; bounded.
std::string readUntilEnd(ChildProcess& child, const std::string& stopAt = {}) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    char buffer[4096];
    std::size_t got = 0;
    const auto result = child.read(buffer, sizeof buffer, got, 50);
    if (result == ChildProcess::ReadResult::end) break;
    text.append(buffer, got);
    if (!stopAt.empty() && text.find(stopAt) != std::string::npos) break;
  }
  return text;
}

}  // namespace

TEST(ChildProcess, ReportsExitCodesAndSignals) {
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
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", c.script}, {}, error)) << error;
    EXPECT_EQ(child.waitFor(10000), c.code) << c.script;
    EXPECT_EQ(child.waitFor(0), c.code) << "the code stays once collected";
    EXPECT_EQ(child.wait(), c.code) << c.script;
  }
}

TEST(ChildProcess, WaitTimesOutThenKillEndsTheChild) {
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start("/bin/sleep", {"sleep", "30"}, {}, error)) << error;
  EXPECT_EQ(child.waitFor(50), std::nullopt);
  child.kill();
  EXPECT_EQ(child.waitFor(10000), 128 + SIGKILL);
}

TEST(ChildProcess, StartFailures) {
  ScratchDir dir;
  ChildProcess missing;
  std::string error;
  EXPECT_FALSE(missing.start(dir / "setup.exe", {"setup.exe"}, {}, error));
  EXPECT_NE(error.find("setup.exe"), std::string::npos) << error;
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.waitFor(0), std::nullopt);
  EXPECT_EQ(missing.wait(), -1);
  // The failed attempt leaves nothing behind: the same object runs the next child properly.
  ASSERT_TRUE(missing.start("/bin/sh", {"sh", "-c", "exit 3"}, {}, error)) << error;
  EXPECT_EQ(missing.waitFor(10000), 3);

  error.clear();
  ChildProcess noFolder;
  ChildOptions options;
  options.workingDirectory = dir / "missing-folder";
  EXPECT_FALSE(noFolder.start("/bin/true", {"true"}, options, error));
  EXPECT_FALSE(error.empty());

  ChildProcess twice;
  ASSERT_TRUE(twice.start("/bin/true", {"true"}, {}, error)) << error;
  EXPECT_FALSE(twice.start("/bin/true", {"true"}, {}, error));
  EXPECT_EQ(twice.waitFor(-1), 0);
}

TEST(ChildProcess, DestructionKillsARunningChild) {
  int pid = 0;
  {
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start("/bin/sleep", {"sleep", "30"}, {}, error)) << error;
    pid = child.processId();
  }
  EXPECT_TRUE(processGone(pid));
}

TEST(ChildProcess, ChildDiesWithTheProcessThatStartedIt) {
  ScratchDir dir;
  auto pidFile = dir / "pid.txt";
  // A stand-in installer: a forked copy of this test that starts the child and then dies
  // without running any destructor.
  pid_t installer = ::fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    static ChildProcess child;
    std::string error;
    if (!child.start("/bin/sleep", {"sleep", "30"}, {}, error)) _exit(2);
    std::ofstream(pidFile) << child.processId() << "\n";
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int pid = std::stoi(waitForLine(pidFile));
  EXPECT_TRUE(goneSoon(pid));
}

TEST(ChildProcess, OutputGoesWhereAsked) {
  // Both streams, a line end a terminal would translate, and whether the output is a terminal
  // (and of which size).
  const std::string script =
      "printf 'a\\nb|'; printf 'err|' >&2; if [ -t 1 ]; then stty size <&1; else echo no-terminal; fi";
  struct Case {
    ChildOutput output;
    std::string read;       // what the caller reads
    std::string ownStream;  // what lands on this process's standard output
  };
  const Case cases[] = {
      {ChildOutput::pipe, "a\nb|err|no-terminal\n", ""},
      {ChildOutput::pseudoTerminal, "a\nb|err|30 100\n", ""},
      {ChildOutput::discarded, "", ""},
      {ChildOutput::inherited, "", "a\nb|err|no-terminal\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    ScratchDir dir;
    ChildOptions options;
    options.output = c.output;
    options.terminalRows = 30;
    options.terminalColumns = 100;
    ChildProcess child;
    std::string error;
    // The child is given a file as this process's standard output and error while it starts.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedStdout = ::dup(STDOUT_FILENO);
    const int savedStderr = ::dup(STDERR_FILENO);
    {
      std::ofstream(dir / "own.txt");
    }
    const int file = ::open((dir / "own.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::dup2(file, STDERR_FILENO);
    const bool started = child.start("/bin/sh", {"sh", "-c", script}, options, error);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStdout);
    ::close(savedStderr);
    ::close(file);
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(readUntilEnd(child), c.read);
    EXPECT_EQ(child.waitFor(10000), 0);
    EXPECT_EQ(readFile(dir / "own.txt"), c.ownStream);
  }
}

TEST(ChildProcess, DiscardedOutputNeverHoldsTheChildBack) {
  // Far more than a pipe holds: a child writing into an unread pipe would stop here.
  ChildOptions options;
  options.output = ChildOutput::discarded;
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", "head -c 4000000 /dev/zero"}, options, error))
      << error;
  EXPECT_EQ(child.waitFor(30000), 0);
}

TEST(ChildProcess, EnvironmentEntriesAndWorkingDirectory) {
  ScratchDir dir;
  ::setenv("TOCATA_CHILD_KEPT", "kept", 1);
  ::setenv("TOCATA_CHILD_REPLACED", "old", 1);
  ChildOptions options;
  options.workingDirectory = dir.path();
  options.environment = {"TOCATA_CHILD_REPLACED=new", "TOCATA_CHILD_ADDED=a=b c"};
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.start("/bin/sh",
                          {"sh", "-c",
                           "printf '%s|%s|%s|%s|%s' \"$TOCATA_CHILD_KEPT\" \"$TOCATA_CHILD_REPLACED\" "
                           "\"$TOCATA_CHILD_ADDED\" \"$(env | grep -c '^TOCATA_CHILD_REPLACED=')\" \"$(pwd)\""},
                          options, error))
      << error;
  EXPECT_EQ(readUntilEnd(child), "kept|new|a=b c|1|" + dir.path().string());
  EXPECT_EQ(child.wait(), 0);
  ::unsetenv("TOCATA_CHILD_KEPT");
  ::unsetenv("TOCATA_CHILD_REPLACED");
}

TEST(ChildProcess, KillReachesWhatTheChildStartedOnlyInItsOwnSession) {
  struct Case {
    bool ownSession;
    bool grandchildKilled;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.ownSession ? "own session" : "this process's group");
    ChildOptions options;
    options.ownSession = c.ownSession;
    ChildProcess child;
    std::string error;
    // The grandchild's output goes elsewhere so the pipe ends with the child alone.
    ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!; wait"}, options, error))
        << error;
    const std::string line = readUntilEnd(child, "\n");
    ASSERT_FALSE(line.empty());
    const int grandchild = std::stoi(line);
    EXPECT_EQ(::getpgid(child.processId()), c.ownSession ? child.processId() : ::getpgrp());
    child.kill();
    EXPECT_EQ(child.waitFor(10000), 128 + SIGKILL);
    if (c.grandchildKilled) {
      EXPECT_TRUE(goneSoon(grandchild));
    } else {
      EXPECT_FALSE(processGone(grandchild));
      ::kill(grandchild, SIGKILL);
    }
  }
}

TEST(ChildProcess, TerminateAsksFirstThenKillsWhatIsLeftOfTheGroup) {
  // The child starts a grandchild in its group, which prints its id once it is set up; who of
  // the two ignores SIGTERM decides how the child ends, and the grandchild is gone afterwards
  // in every case.
  struct Case {
    const char* name;
    std::string script;
    int code;
  };
  const Case cases[] = {
      {"both end on SIGTERM", R"(sh -c 'echo $$; exec sleep 300' & wait)", 128 + SIGTERM},
      {"the grandchild ignores SIGTERM", R"(sh -c 'trap "" TERM; echo $$; exec sleep 300' & wait)", 128 + SIGTERM},
      {"both ignore SIGTERM", R"(trap '' TERM; sh -c 'echo $$; exec sleep 300' & while :; do sleep 1; done)",
       128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.start("/bin/sh", {"sh", "-c", c.script}, {}, error)) << error;
    const std::string line = readUntilEnd(child, "\n");
    ASSERT_FALSE(line.empty());
    const int grandchild = std::stoi(line);
    EXPECT_EQ(child.terminate(1000), c.code);
    EXPECT_TRUE(processGone(child.processId()));
    EXPECT_TRUE(goneSoon(grandchild)) << "the grandchild outlived the child";
    EXPECT_EQ(child.terminate(1000), c.code) << "a child already ended is only reaped";
  }
  ChildProcess none;
  EXPECT_EQ(none.terminate(1000), -1);
}
