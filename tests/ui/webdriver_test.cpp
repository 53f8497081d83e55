// WebDriver reaches the window: WebKitWebDriver starts the test program with --automation, the
// session gets the window's own view, and a click on a page element runs the page's handler,
// which calls a native member and shows its answer.
#include <gtest/gtest.h>

#include "support/test_paths.h"
#include "support/xvfb_display.h"

namespace tocata::test {
namespace {

TEST(WebDriverSession, ClicksAnElementOfTheWindowsPage) {
  const auto& x = ensureXvfbDisplay();
  ASSERT_FALSE(x.display.empty()) << x.error;
  const RunResult run = runProgram("/usr/bin/python3", {(sourceDir() / "tests" / "ui" / "webdriver_click.py").string(),
                                                        (binaryDir() / "tests" / "ui_test_app").string()});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("status: answered pong"), std::string::npos) << run.out << run.err;
}

// The same program without any display: the engine reports why instead of aborting.
TEST(WindowProgram, WithoutADisplayExitsWithTheReason) {
  const RunResult run = runProgram(binaryDir() / "tests" / "ui_test_app", {},
                                   {"DISPLAY=", "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tocata::test
