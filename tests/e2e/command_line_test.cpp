// tocata-installer's command line as a user types it: help and version, typos and misplaced
// options refused in an unattended run (one line naming them, exit 2, nothing made), and the
// window's tolerance of switches it does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  const RunResult help = runProgram(installerPath(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: tocata-installer", 0), 0u) << help.out;
  for (const char* listed : {"--silent", "--dir", "--setup", "TOCATA_DEPLOYMENT", "12 no display"}) {
    EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
  }
  EXPECT_EQ(help.err, "");
  const RunResult version = runProgram(installerPath(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tocata-installer 1.", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, AnUnattendedRunRefusesWhatItDoesNotKnow) {
  ScratchDir scratch;
  const std::string dir = (scratch / "arenaplay").string();
  struct Case {
    std::vector<std::string> args;
    const char* named;  // what the one line must name
  };
  const Case cases[] = {
      {{"--silent", "--dir", dir, "--no-lauch"}, "'--no-lauch'"},
      {{"--silent", "--dir", dir, "now"}, "'now'"},
      {{"--silent", "--dir", "--no-launch"}, "'--no-launch'"},
      {{"--silent", "--dir", dir, "--setup", "--game"}, "'--game'"},
      {{"--silent"}, "--dir DIR"},
      {{"--silent", "--dir", dir, "--retries", "--game"}, "'--game'"},
      {{"--uninstall"}, "--dir DIR"},
      {{"--uninstall", "--dir", dir, "--pruge"}, "'--pruge'"},
      {{"--purge", "--dir", dir}, "--purge goes with --uninstall"},
      {{"--silent", "--uninstall", "--dir", dir}, "choose one"},
  };
  for (const auto& c : cases) {
    const RunResult r = runProgram(installerPath(), c.args, {"TOCATA_DEPLOYMENT=" + (scratch / "none.json").string()});
    EXPECT_EQ(r.exitCode, 2) << c.named << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("tocata-installer: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xE2\x80"), std::string::npos) << "typographic quotes: " << r.err;
  }
  EXPECT_FALSE(fs::exists(scratch / "arenaplay"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "--no-launch"));
}

// How much a whole unattended install says: problems only, the usual lines, or details too.
TEST(CommandLine, QuietAndVerboseChooseHowMuchIsSaid) {
  MirrorServer mirror;
  struct Case {
    const char* option;  // nullptr: neither
    bool progress;       // "download N%" lines
    bool steps;          // "installed into ..."
    bool details;        // "started /PATH DEEP-LINK" for the platform
  };
  const Case cases[] = {
      {"--quiet", false, false, false},
      {nullptr, true, true, false},
      {"--verbose", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "neither");
    ScratchDir scratch;
    std::vector<std::string> extra;
    if (c.option) extra.push_back(c.option);
    const RunResult r =
        runProgram(installerPath(), silentInstallArguments(scratch / "arenaplay", extra), {mirror.deploymentVariable()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("download ") != std::string::npos, c.progress) << r.err;
    EXPECT_EQ(r.err.find("tocata-installer: installed into") != std::string::npos, c.steps) << r.err;
    EXPECT_EQ(r.err.find("tocata-installer: started /") != std::string::npos, c.details) << r.err;
    // Everything goes to standard error, in one voice.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("[          ]"), std::string::npos) << r.err;
  }
}

// --no-shortcut and --no-autorun reach the platform's setup program, which makes the platform's
// desktop launcher and start-at-login entry (the stand-in setup does as the real one). The
// launchers of the game and its editor are the installer's own and are made whatever they say,
// as the help says.
TEST(CommandLine, NoShortcutAndNoAutorunTurnTheirStepsOff) {
  MirrorServer mirror;
  struct Case {
    const char* option;
    bool launcher;
    bool autostart;
  };
  const Case cases[] = {{nullptr, true, true}, {"--no-shortcut", false, true}, {"--no-autorun", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "neither");
    ScratchDir scratch;
    fs::create_directories(scratch / "Desktop");
    std::vector<std::string> extra{"--no-launch"};
    if (c.option) extra.push_back(c.option);
    const RunResult r = runProgram(installerPath(), silentInstallArguments(scratch / "arenaplay", extra),
                                   {mirror.deploymentVariable(), "XDG_DESKTOP_DIR=" + (scratch / "Desktop").string(),
                                    "XDG_CONFIG_HOME=" + (scratch / "config").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::exists(scratch / "Desktop" / "tocata-platform.desktop"), c.launcher);
    EXPECT_EQ(fs::exists(scratch / "config" / "autostart" / "tocata-platform.desktop"), c.autostart);
    int gameLaunchers = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "Desktop")) {
      if (entry.path().filename() != "tocata-platform.desktop") ++gameLaunchers;
    }
    EXPECT_EQ(gameLaunchers, 2);  // the game's and its editor's
  }
  const RunResult help = runProgram(installerPath(), {"--help"});
  EXPECT_NE(help.out.find("--no-shortcut     no desktop launcher for the platform (those for the game\n"
                          "                        and its editor are still made)"),
            std::string::npos)
      << help.out;
}

TEST(CommandLine, TheWindowToleratesSwitchesItDoesNotKnow) {
  // Without a display the window's start ends with its own code, not the command line's.
  const RunResult r = runProgram(installerPath(), {"--from-launcher", "x", "--setup", "/d/tocata@12345.exe"},
                                 {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(r.exitCode, 12) << r.err;
}

}  // namespace
}  // namespace tocata::test
