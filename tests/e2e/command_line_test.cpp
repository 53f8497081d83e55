// tocata-installer's command line as a user types it: help and version, typos and misplaced
// options refused in an unattended run (one line naming them, exit 2, nothing made), near misses
// of the installer's own options refused in the window run too, the option library's complaints
// named by option, the window's tolerance of switches it does not know, and the manual's example.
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
  for (const char* listed : {"--silent", "--dir", "--setup", "TOCATA_DEPLOYMENT", "12 no display",
                             // Where an installed package's settings go, and what to start from.
                             "/etc/tocata-installer/deployment.json",
                             "/usr/share/doc/tocata-installer/examples/deployment.json", "placeholder hosts"}) {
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
    // How each step went: the documents read, which engine fetches which file from where, the
    // setup program's command line and how it ended.
    const std::vector<std::string> details{
        "tocata-installer: read the platform release document from https://",
        "tocata-installer: read the game configuration from https://",
        "tocata-installer: downloading " + mirror.info()["setupName"].get<std::string>() + " (",
        " from " + mirror.root() + "/",
        " with the external downloader\n",
        "tocata-installer: started the setup program: \"",
        "tocata-installer: the setup program ended with exit code 0\n"};
    for (const auto& detail : details) {
      EXPECT_EQ(r.err.find(detail) != std::string::npos, c.details) << detail << "\n" << r.err;
    }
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

// With no display the window's start ends with its own code, not the command line's, and names
// what it would have gone on without.
TEST(CommandLine, TheWindowToleratesSwitchesItDoesNotKnow) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ignored;  // each named, quoted, on the last line
  };
  const Case cases[] = {
      {{"--from-launcher", "x", "--setup", "/d/tocata@12345.exe"}, {"'--from-launcher'", "'x'"}},
      // Far enough from --api, --game, --dir and -s (--setup) to be a launcher's own.
      {{"--app", "--lang=fr", "--dev"}, {"'--app'", "'--lang=fr'", "'--dev'"}},
      {{"-x"}, {"'-x'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const RunResult r = runProgram(installerPath(), c.args, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.exitCode, 12) << r.err;
    EXPECT_NE(r.err.find("cannot show the window"), std::string::npos) << r.err;
    const std::string last = r.err.substr(r.err.rfind("tocata-installer: "));
    EXPECT_NE(last.find("ignored"), std::string::npos) << r.err;
    for (const auto& word : c.ignored) EXPECT_NE(last.find(word), std::string::npos) << word << "\n" << r.err;
  }
  // Nothing ignored, nothing named.
  const RunResult plain = runProgram(installerPath(), {"--setup", "/d/tocata@12345.exe"}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(plain.exitCode, 12) << plain.err;
  EXPECT_EQ(plain.err.find("ignored"), std::string::npos) << plain.err;
}

// A copy of the installer without its window's program beside it (as the Windows programs are
// built) says so and how to install without the window, instead of failing to start a program.
TEST(CommandLine, WithoutTheWindowsProgramTheWindowRunSaysHowToInstallWithoutIt) {
  ScratchDir alone;
  fs::copy_file(installerPath(), alone / "tocata-installer");
  const RunResult r = runProgram(alone / "tocata-installer", {}, {"DISPLAY=:0"});
  EXPECT_EQ(r.exitCode, 12) << r.err;
  EXPECT_NE(r.err.find("the window is not part of this installation (" + (alone / "tocata-installer-window").string() +
                       " is not there); install with --silent"),
            std::string::npos)
      << r.err;
}

// A word one or two typing mistakes away from one of the installer's own options is a typo, in
// the window run as well as an unattended one: refused before the window starts (a display that
// is missing is never blamed), naming the option meant.
TEST(CommandLine, ANearMissOfAnOwnOptionIsRefusedWithTheOptionMeant) {
  ScratchDir scratch;
  const std::string dir = (scratch / "arenaplay").string();
  struct Case {
    std::vector<std::string> args;
    const char* typed;
    const char* meant;
  };
  const Case cases[] = {
      {{"--uninstal", "--dir", dir}, "'--uninstal'", "did you mean --uninstall?"},
      {{"--silnet", "--dir", dir}, "'--silnet'", "did you mean --silent?"},
      {{"--dir", dir, "--silent", "--no-lauch"}, "'--no-lauch'", "did you mean --no-launch?"},
      {{"--uninstall", "--dir", dir, "--pruge"}, "'--pruge'", "did you mean --purge?"},
      {{"--setup", "/d/tocata@12345.exe", "--chanel=steam"}, "'--chanel=steam'", "did you mean --channel?"},
      {{"--Verbose"}, "'--Verbose'", "did you mean --verbose?"},
      {{"-silent", "--dir", dir}, "'-silent'", "did you mean --silent?"},
      {{"--no-shortcuts", "--gaem"}, "'--no-shortcuts'", "did you mean --no-shortcut?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const RunResult r = runProgram(installerPath(), c.args,
                                   {"DISPLAY=", "WAYLAND_DISPLAY=", "TOCATA_DEPLOYMENT=" + (scratch / "none.json").string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("unknown option " + std::string(c.typed)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.meant), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("display"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(scratch / "arenaplay"));
}

// What the option library finds wrong is said with the option it concerns, what that option
// wants, and the way to the usage; never the library's own words.
TEST(CommandLine, AMalformedOptionIsNamedWithWhatItWants) {
  ScratchDir scratch;
  const std::string dir = (scratch / "arenaplay").string();
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--silent", "--dir"}, "--dir needs a value: DIR, the installation folder"},
      {{"--dir"}, "--dir needs a value: DIR"},
      {{"--silent", "--dir", dir, "--retries", "abc"}, "--retries needs a whole number, 0 or more, not 'abc'"},
      {{"--silent", "--dir", dir, "--retries="}, "--retries needs a whole number, 0 or more, not ''"},
      {{"--silent", "--dir", dir, "--retries", "-1"}, "--retries needs a whole number, 0 or more, not '-1'"},
      {{"--setup", "/d/tocata@12345.exe", "-s"}, "-s (--setup) needs a value: PATH"},
      {{"--setup", "/d/tocata@12345.exe", "-xc"}, "-c (--cfg) needs a value: URL"},
      {{"--silent", "--dir", dir, "--json"}, "--json needs a value: URL"},
      {{"--silent=yes", "--dir", dir}, "--silent takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    const RunResult r = runProgram(installerPath(), c.args,
                                   {"DISPLAY=", "WAYLAND_DISPLAY=", "TOCATA_DEPLOYMENT=" + (scratch / "none.json").string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(see --help)"), std::string::npos) << r.err;
    for (const char* raw : {"Option '", "failed to parse", "missing an argument"}) {
      EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(scratch / "arenaplay"));
}

// The manual's example, given to a shell as printed: every path comes out whole, the "~"
// expanded to the home folder.
TEST(CommandLine, TheManualsExampleRunsAsPrinted) {
  const std::string page = readFile(sourceDir() / "docs" / "tocata-installer.1");
  const std::size_t examples = page.find(".SH EXAMPLES");
  ASSERT_NE(examples, std::string::npos);
  const std::size_t start = page.find(".nf\n", examples);
  const std::size_t end = page.find(".fi\n", start);
  ASSERT_NE(end, std::string::npos);
  std::string command = page.substr(start + 4, end - start - 4);
  // The roff escapes the page uses, as man prints them.
  for (const auto& [escape, plain] : {std::pair{"\\-", "-"}, std::pair{"\\(aq", "'"}, std::pair{"\\e", "\\"}}) {
    for (std::size_t at = command.find(escape); at != std::string::npos; at = command.find(escape, at + 1)) {
      command.replace(at, std::string_view(escape).size(), plain);
    }
  }
  ASSERT_EQ(command.rfind("tocata-installer ", 0), 0u) << command;
  // The shell runs printf in the program's place: one argument a line, as the program gets them.
  command.replace(0, std::string("tocata-installer").size(), "printf '%s\\n'");
  const RunResult r = runProgram("/bin/sh", {"-c", command}, {"HOME=/home/ada"});
  ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
  EXPECT_EQ(r.out.find('~'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n/home/ada/games/arenaplay\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n/home/ada/Downloads/tocata@12345 (1).exe\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tocata::test
