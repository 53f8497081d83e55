// tocata-installer's window as a user meets it: the real program, started by WebKitWebDriver
// on an X server of the test's own, against the local mirror, clicked through by
// installer_flows.py. Each case prepares the mirror (and the home) for one flow and checks
// what the flow saw and what the program left on disk. The screenshots go to $TOCATA_UI_SHOTS
// when it is set (scripts/ui-screenshots uses it for docs/ui/), else into the scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "system/is_product_installed.h"
#include "system/registry_store.h"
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
  RunResult flow(const MirrorServer& mirror, const std::string& name, const std::string& value = "",
                 const std::vector<std::string>& extraEnv = {}) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = extraEnv;
    // A case may name deployment settings of its own.
    const bool ownDeployment = std::any_of(env.begin(), env.end(), [](const std::string& entry) {
      return entry.rfind("TOCATA_DEPLOYMENT=", 0) == 0;
    });
    if (!ownDeployment) env.push_back(mirror.deploymentVariable());
    env.insert(env.end(), {"HOME=" + home_.string(),
                       "XDG_RUNTIME_DIR=" + (scratch_ / "run").string(),
                       "XDG_DESKTOP_DIR=" + (home_ / "Desktop").string(),
                       "XDG_DATA_HOME=" + (home_ / ".local" / "share").string(),
                       "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                       "TOCATA_STORE_ROOT=" + store().string(),
                       "PATH=" + (scratch_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
    return runProgram("/usr/bin/python3",
                      {(sourceDir() / "tests" / "ui" / "installer_flows.py").string(), installerPath().string(), name,
                       shots_.string(), value},
                      env);
  }

  fs::path opened() const { return scratch_ / "opened.txt"; }
  fs::path store() const { return scratch_ / "store"; }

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
  // Slow enough for the progress page to show rising figures and a speed. The window installs
  // the platform; the game package comes with the platform's first start.
  MirrorServer mirror({.limitRate = "64k"});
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
      // The home folder, and a folder of the user's own files, are never installation folders.
      {"badpath", home_.string(), "dialog: 错误 目标文件夹创建失败，请重新下载。"},
      {"badpath", (home_ / "Documents").string(), "dialog: 错误 目标文件夹创建失败，请重新下载。"},
  };
  fs::create_directories(home_ / "Documents");
  std::ofstream(home_ / "Documents" / "letter.txt") << "mine\n";
  for (const auto& c : cases) {
    const RunResult run = flow(mirror, c.flow, c.value);
    EXPECT_EQ(run.exitCode, 0) << c.flow << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.flow << "\n" << run.out;
  }
  EXPECT_FALSE(fs::exists("/tmp/what?")) << "a refused folder was made";
  EXPECT_FALSE(fs::exists(home_ / ".tocata-downloads"));
  EXPECT_FALSE(fs::exists(home_ / ".tocata-manifest"));
  EXPECT_EQ(readFile(home_ / "Documents" / "letter.txt"), "mine\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Documents"), fs::directory_iterator()), 1);
}

TEST_F(InstallerWindow, AConfigurationThatCannotBeReadOffersRetryAndExit) {
  MirrorServer mirror;
  mirror.writeDocument(kPlatformDocument, R"({"version": "2.6.0.1"})");  // no address, no MD5
  // Settings that name no host of their own keep the built-in placeholder hosts, which no
  // network reaches: the same box, at once, and the reason for whoever set the program up.
  const fs::path placeholderSettings = scratch_ / "placeholder-deployment.json";
  std::ofstream(placeholderSettings) << "{}";
  const struct {
    const char* what;
    std::vector<std::string> env;
    const char* saysOnStderr;
  } cases[] = {
      {"a release document without an address", {}, nullptr},
      {"the built-in placeholder hosts", {"TOCATA_DEPLOYMENT=" + placeholderSettings.string()},
       "a placeholder host of the built-in deployment settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = flow(mirror, "config", "", c.env);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(field(run.out, "dialog"), "错误 获取配置信息失败，请稍后重试。");
    EXPECT_EQ(field(run.out, "asked again"), "yes");
    if (c.saysOnStderr != nullptr) EXPECT_NE(run.err.find(c.saysOnStderr), std::string::npos) << run.err;
  }
}

TEST_F(InstallerWindow, AFailedFileCheckOffersTheAddressAndOpensItWithTheDesktopsOpener) {
  MirrorServer mirror;
  auto platform = mirror.info()["release"]["platform"];
  platform["md5"] = "00000000000000000000000000000000";
  mirror.writeDocument(kPlatformDocument, platform.dump());
  const RunResult run = flow(mirror, "checkfile", (scratch_ / "arenaplay").string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string url = platform["platform"].get<std::string>();
  EXPECT_EQ(field(run.out, "link"), url);
  EXPECT_EQ(readFile(opened()), url);
}

TEST_F(InstallerWindow, ASetupProgramThatFailsIsSaidSoInsteadOfOfferingTryNow) {
  MirrorServer mirror;
  const RunResult run = flow(mirror, "setupfail", (scratch_ / "arenaplay").string(), {"TOCATA_DEMO_SETUP_EXIT=5"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(field(run.out, "dialog").find("exit code 5"), std::string::npos) << run.out;
  EXPECT_EQ(field(run.out, "finish page"), "False");
}

TEST_F(InstallerWindow, AGamePackageThatCannotBeUnpackedIsSaidSoInsteadOfOfferingTryNow) {
  // The package verifies by MD5, but one entry's CRC is wrong: the platform installs, the game
  // does not.
  MirrorServer mirror({.damagedPackage = "crc"});
  const fs::path folder = scratch_ / "arenaplay";
  const RunResult run = flow(mirror, "packagefail", folder.string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string dialog = field(run.out, "dialog");
  EXPECT_NE(dialog.find("could not be unpacked"), std::string::npos) << run.out;
  EXPECT_NE(dialog.find(mirror.info()["gameName"].get<std::string>()), std::string::npos) << run.out;
  EXPECT_EQ(field(run.out, "finish page"), "False");
  // The verified package stays for the next run.
  EXPECT_TRUE(fs::exists(folder / ".tocata-downloads" / mirror.info()["gameName"].get<std::string>()));
}

TEST_F(InstallerWindow, AServerThatKeepsDroppingEndsInTheReconnectQuestion) {
  MirrorServer mirror;
  // The setup program lives on a port where nothing listens: every connection fails.
  auto platform = mirror.info()["release"]["platform"];
  platform["platform"] = "https://127.0.0.1:9/files/setup.exe";
  mirror.writeDocument(kPlatformDocument, platform.dump());
  const RunResult run = flow(mirror, "reconnect", (scratch_ / "arenaplay").string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(field(run.out, "dialog"), "网络丢失 网络连接中断请重试下载安装");
}

TEST_F(InstallerWindow, NamesFromOutsideReachThePageAsTheyAreAndRunNothing) {
  MirrorServer mirror;
  const std::string hostile = "Q\"u'o\\te </script><script>window.__ran=1</script>\n<img src=x onerror=\"window.__ran=2\"> 🎮";
  // The map service names the game with it and its picture address carries it.
  mirror.writeDocument("/api/qxms/map/search_by_file_name",
                       nlohmann::json{{"data",
                                       {{"gamePlayId", "12345"},
                                        {"downloadName", hostile},
                                        {"gameIcon", mirror.root() + "/files/icon.png"},
                                        {"logo", mirror.root() + "/files/cover.png?" + hostile}}}}
                           .dump());
  auto background = mirror.info()["release"]["map"];
  background["data"]["mapName"] = hostile;
  background["data"]["imageUrl"] = mirror.root() + "/files/cover.png?" + hostile;
  mirror.writeDocument("/message/v1/installer/background", background.dump());
  // An earlier installation recorded a folder with it, whose platform is gone.
  const fs::path folder = scratch_ / ("games " + hostile);
  fs::create_directories(folder);
  ::setenv("TOCATA_STORE_ROOT", store().c_str(), 1);
  ASSERT_TRUE(system::writeStoreValue(system::Hive::localMachine, system::uninstallKey("arenaplay"), "UninstallString",
                                      (folder / "uninst.exe").string()));
  ::unsetenv("TOCATA_STORE_ROOT");
  const RunResult run = flow(mirror, "hostile");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto seen = nlohmann::json::parse(field(run.out, "seen"));
  EXPECT_EQ(seen["name"], hostile);
  EXPECT_EQ(seen["folder"], folder.string());
  EXPECT_EQ(seen["ran"], "nothing");
}

// Start-up without WebDriver: one window per session, and a plain answer without a display.
TEST_F(InstallerWindow, ASecondStartLeavesAtOnceAndNoDisplayIsSaidInOneLine) {
  MirrorServer mirror;
  const std::vector<std::string> env{mirror.deploymentVariable(), "HOME=" + home_.string(),
                                     "XDG_RUNTIME_DIR=" + (scratch_ / "run").string()};
  const int first = spawnProgram({installerPath().string()}, {scratch_ / "first.out", scratch_ / "first.err", env});
  ASSERT_GT(first, 0);
  const fs::path lock = scratch_ / "run" / "tocata-installer-8C953B88-E9AD-5D23-F77F-3C1DBDC16D99.lock";
  for (int i = 0; i < 100 && !fs::exists(lock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const RunResult second = runProgram(installerPath(), {}, env);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "");
  // The first still runs: it ends only when told to.
  EXPECT_EQ(::kill(first, 0), 0);
  ::kill(first, SIGTERM);
  waitForProgram(first);

  std::vector<std::string> noDisplay = env;
  noDisplay.insert(noDisplay.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
  const RunResult run = runProgram(installerPath(), {}, noDisplay);
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("--silent --dir DIR"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tocata::test
