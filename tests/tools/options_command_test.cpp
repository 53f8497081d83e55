// tocata-tool options and the product executable's handling of a bad command line or settings
// file, run as the real programs.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/test_paths.h"

using tocata::test::runProgram;
using tocata::test::RunResult;
using tocata::test::toolPath;

TEST(ToolOptions, PrintsWhatTheInstallerMakesOfTheCommandLine) {
  // Everything after "--" is the installer's own command line, which the tool parses as the
  // installer would and prints as JSON.
  auto r = runProgram(tocata::test::toolPath(),
                      {"options", "--flavour", "qx", "--", "-l", "web", "--setup=/d/tocata@4711 (1).exe", "--json=J"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["flavour"], "qx");
  EXPECT_EQ(out["predicates"]["isQx"], true);
  EXPECT_EQ(out["predicates"]["isQ9"], false);
  // The map id is read from the setup file's name, "@4711" giving "4711", with " (1)" before the
  // extension left out.
  EXPECT_EQ(out["mapId"], "4711");
  EXPECT_EQ(out["channel"], "web");
  // --json=J sets the platform URL; the game URL is one the tool fills in itself, and qx has no
  // alternate.
  EXPECT_EQ(out["configUrls"]["platform"], "J");
  EXPECT_EQ(out["configUrls"]["game"], "https://update2.tocata.example/pl/up1_patchlist_prodkx7");
  EXPECT_EQ(out["configUrls"]["alternate"], "");

  r = runProgram(tocata::test::toolPath(), {"options", "--flavour=prod", "--", "-s", "/d/Dragon Maze_setup.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto prod = nlohmann::json::parse(r.out);
  // The download name is the setup file's name with "_setup.exe" taken off.
  EXPECT_EQ(prod["downloadName"], "Dragon Maze");
  EXPECT_EQ(prod["configUrls"]["alternate"], "https://update.tocata.example/pl/up1_patchlist_prod_bao");
}

TEST(ToolOptions, RejectedCommandLineExitsTwoWithTheReason) {
  const auto r = runProgram(tocata::test::toolPath(), {"options", "--", "--cfg"});
  // Exit code 2 marks a rejected command line, and stdout then stays empty.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("rejected"), std::string::npos) << r.err;
}

TEST(Installer, RejectsABadCommandLineBeforeAnyRequest) {
  const auto r = runProgram(tocata::test::installerPath(), {"--json=https://a.example/x", "-c"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("the command line was rejected"), std::string::npos) << r.err;
  // Exactly one line on stderr shows the installer stopped at the rejection and reported nothing
  // more.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(Installer, ReportsABrokenSettingsFileByName) {
  tocata::test::ScratchDir dir;
  const auto file = dir / "deployment.json";
  std::ofstream(file) << R"({"analyticsPort": "eighty"})";
  // The settings file is named through TOCATA_DEPLOYMENT; analyticsPort is given a string value.
  const auto r = runProgram(tocata::test::installerPath(), {}, {"TOCATA_DEPLOYMENT=" + file.string()});
  // Exit code 3 keeps a broken settings file apart from a rejected command line, which gives 2.
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("analyticsPort"), std::string::npos) << r.err;
}

TEST(ToolUsage, AskedForItIsTheOutputOtherwiseARefusal) {
  const RunResult asked = runProgram(toolPath(), {"--help"});
  EXPECT_EQ(asked.exitCode, 0);
  EXPECT_NE(asked.out.find("download [--engine segmented|external|sdk]"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("tocata-tool --version"), std::string::npos) << asked.out;
  EXPECT_EQ(asked.err, "");
  // The version, as tocata-installer --version gives it.
  const RunResult version = runProgram(toolPath(), {"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // rfind from position 0 tests that the output starts with the prefix.
  EXPECT_EQ(version.out.rfind("tocata-tool 1.", 0), 0u) << version.out;
  // With each program's own name cut off, the rest of the two version lines must be the same.
  EXPECT_EQ(version.out.substr(std::string("tocata-tool").size()),
            runProgram(tocata::test::installerPath(), {"--version"}).out.substr(std::string("tocata-installer").size()));
  EXPECT_EQ(version.err, "");
  const RunResult wrong = runProgram(toolPath(), {"nonesuch"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("unknown command 'nonesuch'"), std::string::npos) << wrong.err;
}
