// tocata-installer's window as a user meets it: the real program, started by WebKitWebDriver
// on an X server of the test's own, against the local mirror, clicked through by
// installer_flows.py. Each case prepares the mirror (and the home) for one flow and checks
// what the flow saw and what the program left on disk. The screenshots go to $TOCATA_UI_SHOTS
// when it is set (scripts/ui-screenshots uses it for docs/ui/), else into the scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "support/xvfb_display.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// The platform release document the qx build reads.
constexpr const char* kPlatformDocument = "/4/pf/ver/latest_platform_installer.json";

class InstallerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = ensureXvfbDisplay();
    ASSERT_FALSE(x.display.empty()) << x.error;
    home_ = scratch_ / "home";
    fs::create_directories(home_ / "Desktop");
    fs::create_directories(scratch_ / "run");
    ::chmod((scratch_ / "run").c_str(), 0700);
    // A stand-in for the desktop's opener: it records the address it was asked to open.
    fs::create_directories(scratch_ / "bin");
    std::ofstream(scratch_ / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << opened().string()
                                                 << "\"\n";
    fs::permissions(scratch_ / "bin" / "xdg-open", fs::perms::owner_all);
    const char* shots = std::getenv("TOCATA_UI_SHOTS");
    shots_ = shots && *shots ? fs::path(shots) : scratch_ / "shots";
  }

  // Runs one flow of installer_flows.py against `mirror`.
  RunResult flow(const MirrorServer& mirror, const std::string& name, const std::string& value = "") {
    const char* path = std::getenv("PATH");
    return runProgram("/usr/bin/python3",
                      {(sourceDir() / "tests" / "ui" / "installer_flows.py").string(), installerPath().string(), name,
                       shots_.string(), value},
                      {mirror.deploymentVariable(), "HOME=" + home_.string(),
                       "XDG_RUNTIME_DIR=" + (scratch_ / "run").string(),
                       "XDG_DESKTOP_DIR=" + (home_ / "Desktop").string(),
                       "XDG_DATA_HOME=" + (home_ / ".local" / "share").string(),
                       "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                       "PATH=" + (scratch_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
  }

  fs::path opened() const { return scratch_ / "opened.txt"; }

  ScratchDir scratch_;
  fs::path home_;
  fs::path shots_;
};

std::string field(const std::string& out, const std::string& key) {
  const auto at = out.find(key + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 2;
  return out.substr(start, out.find('\n', start) - start);
}

TEST_F(InstallerWindow, InstallsFromTheStartPageToTryNow) {
  // Slow enough for the progress page to show rising figures and a speed.
  MirrorServer mirror({.gameBytes = 12ull << 20, .limitRate = "1m"});
  const fs::path folder = scratch_ / "games" / "arenaplay";
  const RunResult run = flow(mirror, "install", folder.string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(field(run.out, "need-space"), "");
  EXPECT_NE(field(run.out, "free-space"), "");
  // Rising percentages during the download and a speed in the label.
  const std::string percents = field(run.out, "percents");
  EXPECT_GE(std::count(percents.begin(), percents.end(), '%'), 4) << percents;
  EXPECT_NE(field(run.out, "speeds").find("B/s"), std::string::npos) << run.out;
  EXPECT_EQ(field(run.out, "finish-path"), folder.string());
  // "Try now" started the installed platform on the map's deep link.
  std::ifstream log(folder / "launch.log");
  std::string launched((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(launched.find("Platform.exe arenaplay://viewmap?"), std::string::npos) << launched;
  EXPECT_TRUE(fs::exists(folder / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
}

TEST_F(InstallerWindow, TooLittleSpaceTurnsTheLabelRedAndTheButtonsOff) {
  MirrorServer mirror;
  // A platform said to need a petabyte.
  auto doc = mirror.info()["release"]["platform"];
  doc["size"] = 1ull << 50;
  mirror.writeDocument(kPlatformDocument, doc.dump());
  const RunResult run = flow(mirror, "space");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(field(run.out, "free-space").find("磁盘空间不足"), std::string::npos) << run.out;
  EXPECT_EQ(field(run.out, "install-now-custom enabled"), "False");
  EXPECT_EQ(field(run.out, "install-now enabled"), "False");
}

TEST_F(InstallerWindow, DialogsAskAndAnswerAsTheyShould) {
  MirrorServer mirror;
  struct Case {
    const char* flow;
    std::string value;
    const char* expected;  // a line the flow prints
  };
  const Case cases[] = {
      {"close", "", "after cancel page: start"},
      {"badpath", "/tmp/what?/arenaplay", "dialog: 错误 目标文件夹创建失败，请重新下载。"},
  };
  for (const auto& c : cases) {
    const RunResult run = flow(mirror, c.flow, c.value);
    EXPECT_EQ(run.exitCode, 0) << c.flow << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.flow << "\n" << run.out;
  }
  EXPECT_FALSE(fs::exists("/tmp/what?")) << "a refused folder was made";
}

TEST_F(InstallerWindow, AConfigurationThatCannotBeReadOffersRetryAndExit) {
  MirrorServer mirror;
  mirror.writeDocument(kPlatformDocument, R"({"version": "2.6.0.1"})");  // no address, no MD5
  const RunResult run = flow(mirror, "config");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(field(run.out, "dialog"), "错误 获取配置信息失败，请稍后重试。");
  EXPECT_EQ(field(run.out, "asked again"), "yes");
}

TEST_F(InstallerWindow, AFailedFileCheckOffersTheAddressAndOpensItWithTheDesktopsOpener) {
  MirrorServer mirror;
  auto game = mirror.info()["release"]["game"];
  game["md5"] = "00000000000000000000000000000000";
  mirror.writeDocument("/pl/up1_patchlist_prodkx7", nlohmann::json{{"2.0", game}}.dump());
  const RunResult run = flow(mirror, "checkfile", (scratch_ / "arenaplay").string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string url = game["game_url"].get<std::string>();
  EXPECT_EQ(field(run.out, "link"), url);
  EXPECT_EQ(readFile(opened()), url);
}

TEST_F(InstallerWindow, AServerThatKeepsDroppingEndsInTheReconnectQuestion) {
  MirrorServer mirror;
  // The game package lives on a port where nothing listens: every connection fails.
  auto game = mirror.info()["release"]["game"];
  game["game_url"] = "https://127.0.0.1:9/files/game.zip";
  mirror.writeDocument("/pl/up1_patchlist_prodkx7", nlohmann::json{{"2.0", game}}.dump());
  const RunResult run = flow(mirror, "reconnect", (scratch_ / "arenaplay").string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(field(run.out, "dialog"), "网络丢失 网络连接中断请重试下载安装");
}

}  // namespace
}  // namespace tocata::test
