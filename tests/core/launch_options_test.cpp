/*
 * Checks the command-line parser and the reading of setup file names. A helper puts a program name
 * in front of each argument list and unwraps the parse result. One table then maps each argument
 * list to a single option field through a pointer to member. A second test feeds lists that end in
 * an option missing its value. The setup-name tests split a path into a map identifier after the
 * last at sign, or a download name before a setup suffix, depending on the flag passed to
 * readSetupFileName.
 */
#include "core/launch_options.h"

#include <gtest/gtest.h>

#include "core/setup_file_name.h"

using namespace tocata::core;

namespace {
// Takes the arguments by value so argument zero, the program name, can be put in front as on a
// real command line. On a rejected parse, the failed expectation shows the parser's error, and a
// default LaunchOptions is returned so the caller's field check still runs.
LaunchOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tocata-installer");
  LaunchOptionsParse result = parseLaunchOptions(args);
  EXPECT_TRUE(result.options.has_value()) << result.error;
  return result.options.value_or(LaunchOptions{});
}
}  // namespace

TEST(LaunchOptions, Forms) {
  struct Case {
    std::vector<std::string> args;
    // Pointer to the one optional field each case checks, so a single table covers json, cfg, api,
    // channel and setup.
    std::optional<std::string> LaunchOptions::*field;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, &LaunchOptions::json, std::nullopt},
      {{"--json=https://a/x.json"}, &LaunchOptions::json, "https://a/x.json"},
      {{"--json", "https://a/x.json"}, &LaunchOptions::json, "https://a/x.json"},
      {{"-j", "https://a/x.json"}, &LaunchOptions::json, "https://a/x.json"},
      {{"--cfg", "B"}, &LaunchOptions::cfg, "B"},
      {{"-a", "https://api/"}, &LaunchOptions::api, "https://api/"},
      {{"-l", "steam"}, &LaunchOptions::channel, "steam"},
      {{"--channel=steam"}, &LaunchOptions::channel, "steam"},
      {{"-s", "/tmp/a@1.exe"}, &LaunchOptions::setup, "/tmp/a@1.exe"},
      {{"--channel=a", "--channel=b"}, &LaunchOptions::channel, "b"},  // the last one wins
      {{"--json="}, &LaunchOptions::json, ""},                         // present, empty
      {{"--unknown=1", "stray", "--json=J"}, &LaunchOptions::json, "J"},
      {{"--unknown", "value", "-l", "c"}, &LaunchOptions::channel, "c"},
      {{"stray", "--channel", "c", "word"}, &LaunchOptions::channel, "c"},
  };
  for (const auto& c : cases) {
    const LaunchOptions options = parse(c.args);
    EXPECT_EQ(options.*(c.field), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(LaunchOptions, RejectedCommandLineGivesAnErrorAndNoOptions) {
  // The leading "x" stands for the program name, and each list ends with an option that needs a
  // value. The parse is rejected, unlike "--json=", which gives a present but empty value.
  for (const auto& args : std::vector<std::vector<std::string>>{{"x", "--cfg"}, {"x", "-j"}}) {
    const LaunchOptionsParse result = parseLaunchOptions(args);
    EXPECT_FALSE(result.options.has_value());
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(SetupFileName, MapIdentifierAfterTheLastAt) {
  struct Case {
    std::u16string path;
    std::optional<std::u16string> mapId;
  };
  const Case cases[] = {
      {u"C:\\Downloads\\tocata@12345.exe", u"12345"},
      {u"/home/u/Downloads/tocata@12345 (2).exe", u"12345"},
      {u"/home/u/Downloads/word@987 (2).exe", u"987"},
      {u"/home/u/Downloads/word@987(2).exe", u"987"},
      {u"/home/u/Downloads/WORD@ABC.EXE", u"abc"},
      {u"a@b@77.exe", u"77"},
      {u"tocata@.exe", u""},
      {u"x@.e", u""},  // the "@" sits inside the extension
      {u"tocata_setup.exe", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Passing true asks for the map identifier form. The cases show the identifier lowercased and
    // a " (2)" or "(2)" copy mark ignored. An empty identifier results when nothing sits between
    // the at sign and the extension.
    const SetupFileIdentity identity = readSetupFileName(c.path, true);
    EXPECT_EQ(identity.mapId, c.mapId);
    EXPECT_FALSE(identity.downloadName.has_value());
  }
}

TEST(SetupFileName, DownloadNameBeforeSetupSuffix) {
  struct Case {
    std::u16string path;
    std::optional<std::u16string> downloadName;
  };
  const Case cases[] = {
      {u"/tmp/Dragon Maze_setup.exe", u"Dragon Maze"},
      {u"C:\\x\\Dragon Maze_SETUP.EXE", u"Dragon Maze"},
      {u"/tmp/_setup.exe", u""},
      {u"/tmp/game@12.exe", std::nullopt},
      {u"/tmp/setup.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    // Passing false asks for the download name form: the text before a "_setup.exe" suffix matched
    // without regard to case. There is no name when that suffix, underscore included, is missing.
    const SetupFileIdentity identity = readSetupFileName(c.path, false);
    EXPECT_EQ(identity.downloadName, c.downloadName);
    EXPECT_FALSE(identity.mapId.has_value());
  }
}
