/*
 * Checks launchDetached through /bin/sh. The arguments reach the program as separate words,
 * untouched by any shell reading. The program runs in the working folder given, and it is not a
 * child of the test process. A missing program, or a missing working folder, gives pid 0 and an
 * error.
 */
#include "platform/process_launch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/test_paths.h"

using namespace tocata::platform;
using tocata::test::ScratchDir;

namespace {

using tocata::test::readFile;
using tocata::test::waitForLine;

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
  // sh -c takes the next "sh" as $0, so $1 is the awkward argument and $2 the output path. The
  // line is awaited with waitForLine because nothing here waits for the program itself.
  EXPECT_EQ(waitForLine(out), "a b;$HOME&'\"*|" + dir.path().string() + "\n");
  // Not our child: nothing for us to reap.
  int status = 0;
  // WNOHANG on a pid that is not this process's child fails at once with ECHILD, which shows the
  // launched program is not a child of this process.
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
