// The Windows programs (build-windows/bin, or the folder TOCATA_WINDOWS_BIN names) under Wine,
// driven from the Linux side: the local mirror serves the Windows stand-ins of the platform's
// setup program and the game's editor, and the installer runs as a Windows user runs it, in a
// private Wine prefix and home. What it left is read back as a Windows program sees it: Wine's
// own `reg` for the registry, the shell's link folders for the launchers.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/release_server.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "support/windows_stand_ins.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

const fs::path kLoader = "/usr/lib/wine/wine64";

fs::path windowsBin() {
  const char* chosen = std::getenv("TOCATA_WINDOWS_BIN");
  return chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : sourceDir() / "build-windows" / "bin";
}

// "Z:\..." for a Linux path, as Wine names it.
std::string windowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// A Wine prefix and home of their own, made once (Wine takes seconds to make a prefix).
struct WineUser {
  ScratchDir scratch;
  fs::path home = scratch / "home";
  fs::path prefix = scratch / "prefix";
  fs::path drive = prefix / "drive_c";

  WineUser() {
    fs::create_directories(home);
    fs::create_directories(scratch / "tmp");
    fs::create_directories(prefix);
    // One Wine server for the prefix's whole life, so no program meets a server that is ending.
    runProgram(kLoader.parent_path() / "wineserver", {"-p"}, environment());
    run({"wineboot", "--init"});
  }
  ~WineUser() {
    // The prefix's server ends with it, so nothing of Wine outlives the test binary.
    runProgram(kLoader.parent_path() / "wineserver", {"-k"}, environment());
  }
  std::vector<std::string> environment() const {
    return {"HOME=" + home.string(), "WINEPREFIX=" + prefix.string(), "TMPDIR=" + (scratch / "tmp").string(),
            "WINEDEBUG=-all", "WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree=d;mshtml=d"};
  }
  // Runs a Windows program (or one of Wine's own, by name) in the prefix.
  RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) const {
    std::vector<std::string> env = environment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return runProgram(kLoader, argv, env);
  }
  // `reg query KEY /s` as the prefix's programs see the registry; empty when the key is not there.
  std::string query(const std::string& key) const {
    const RunResult r = run({"reg", "query", key, "/s"});
    return r.exitCode == 0 ? r.out : std::string();
  }
  fs::path publicDesktop() const { return drive / "users" / "Public" / "Desktop"; }
  fs::path commonPrograms() const {
    return drive / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs";
  }
};

// The mirror's deployment with its CA file named as a Windows program names it.
fs::path windowsDeployment(const MirrorServer& mirror, const fs::path& folder) {
  nlohmann::json deployment = nlohmann::json::parse(readFile(mirror.deploymentFile()));
  deployment["caFile"] = windowsPath(deployment["caFile"].get<std::string>());
  const fs::path file = folder / "deployment.json";
  std::ofstream(file) << deployment.dump(2);
  return file;
}

// The installer with the engines asked for beside it (as installerWithEngines does for Linux).
fs::path windowsInstaller(const fs::path& folder, Engines engines) {
  fs::create_directories(folder);
  fs::copy_file(windowsBin() / "tocata-installer.exe", folder / "tocata-installer.exe");
  if (engines != Engines::segmented) fs::copy_file(windowsBin() / "ReviravirEzorid.exe", folder / "ReviravirEzorid.exe");
  if (engines == Engines::externalAndSdk) fs::copy_file(windowsBin() / "HalyardOrbit.dll", folder / "HalyardOrbit.dll");
  return folder / "tocata-installer.exe";
}

std::vector<std::string> installArguments(const fs::path& installer, const fs::path& dir,
                                          const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{installer.string(), "--silent", "--dir", windowsPath(dir), "--game", "--setup",
                                "C:\\users\\u\\Downloads\\tocata@12345 (1).exe"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

std::vector<std::string> linksIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".lnk") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One installation for the cases that only look at it.
struct Installed {
  MirrorServer mirror{{.setupProgram = windowsSetupPath(), .editorProgram = windowsPlatformPath()}};
  WineUser user;
  ScratchDir target;
  fs::path dir = target / "arena play";
  fs::path deployment = windowsDeployment(mirror, target.path());
  RunResult run;
  std::string linksBefore;
};
std::unique_ptr<Installed> gInstalled;

std::string missingParts() {
  if (!fs::exists(windowsBin() / "tocata-installer.exe")) {
    return "the Windows programs are not built: scripts/build-windows builds them in build-windows/";
  }
  if (!fs::exists(windowsSetupPath())) return kWindowsStandInsMissing;
  if (!fs::exists(kLoader)) return "Wine is not installed: scripts/install-deps installs the package wine64";
  return {};
}

class WindowsInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!missingParts().empty()) return;
    gInstalled = std::make_unique<Installed>();
    Installed& it = *gInstalled;
    const fs::path installer = windowsInstaller(it.target / "program", Engines::segmented);
    it.run = it.user.run(installArguments(installer, it.dir, {"--no-launch"}),
                         {"TOCATA_DEPLOYMENT=" + windowsPath(it.deployment)});
  }
  static void TearDownTestSuite() { gInstalled.reset(); }

  void SetUp() override {
    ASSERT_EQ(missingParts(), "");
    ASSERT_EQ(gInstalled->run.exitCode, 0) << gInstalled->run.out << gInstalled->run.err;
  }
};

TEST_F(WindowsInstall, TheProgramsSayTheirVersion) {
  const RunResult r = gInstalled->user.run({(windowsBin() / "tocata-installer.exe").string(), "--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("tocata-installer 1.", 0), 0u) << r.out;
}

TEST_F(WindowsInstall, ThePlatformAndTheGameAreInTheFolder) {
  const Installed& it = *gInstalled;
  for (const char* name : {"Platform.exe", "Launcher.exe", "platform.ini"}) {
    EXPECT_TRUE(fs::is_regular_file(it.dir / name)) << name << "\n" << it.run.err;
  }
  EXPECT_EQ(readFile(it.dir / "Platform.exe"), readFile(windowsPlatformPath()));
  EXPECT_TRUE(fs::is_regular_file(it.dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe")) << it.run.err;
  // Nothing of Wine's own: the Windows build runs its programs itself.
  EXPECT_FALSE(fs::exists(it.dir / ".tocata-wine"));
}

TEST_F(WindowsInstall, TheRegistryHoldsTheSetupsValueAndTheInstallersOwn) {
  const Installed& it = *gInstalled;
  EXPECT_NE(it.user.query("HKCU\\Software\\Tocata\\Platform").find(windowsPath(it.dir)), std::string::npos);
  const std::string editor = windowsPath(it.dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe");
  const std::string scheme = it.user.query("HKCU\\Software\\Classes\\d9oduvur");
  EXPECT_NE(scheme.find("URL Protocol"), std::string::npos) << scheme;
  EXPECT_NE(scheme.find(editor), std::string::npos) << scheme;
}

TEST_F(WindowsInstall, TheLaunchersAreShellLinksThatStartTheirPrograms) {
  const Installed& it = *gInstalled;
  std::vector<std::string> all = linksIn(it.user.publicDesktop());
  const std::vector<std::string> menu = linksIn(it.user.commonPrograms());
  all.insert(all.end(), menu.begin(), menu.end());
  ASSERT_FALSE(all.empty()) << it.run.out << it.run.err;
  // Names outside the ANSI code page keep every character (the file's name on the Linux side is
  // its UTF-8).
  const std::vector<std::string> desktop = linksIn(it.user.publicDesktop());
  EXPECT_NE(std::find(desktop.begin(), desktop.end(), "Q9\u7f16\u8f91\u5668 2.0.lnk"), desktop.end())
      << testing::PrintToString(desktop);
  // Each starts its program through the shell, as a double click would.
  bool platformStarted = false;
  for (const auto& place : {it.user.publicDesktop(), it.user.commonPrograms()}) {
    for (const auto& name : linksIn(place)) {
      SCOPED_TRACE(name);
      const std::string before = readFile(it.dir / "launch.log");
      const RunResult r = it.user.run({"start", "/wait", "/unix", (place / name).string()});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      platformStarted = platformStarted || readFile(it.dir / "launch.log").size() > before.size();
    }
  }
  EXPECT_TRUE(platformStarted);
}

TEST(WindowsUninstall, TheUninstallTakesTheInstallationsLinksValuesAndFilesAndLeavesTheUsersOwn) {
  ASSERT_EQ(missingParts(), "");
  MirrorServer mirror({.setupProgram = windowsSetupPath(), .editorProgram = windowsPlatformPath()});
  WineUser user;
  ScratchDir target;
  const fs::path dir = target / "arenaplay";
  const fs::path deployment = windowsDeployment(mirror, target.path());
  const fs::path installer = windowsInstaller(target / "program", Engines::segmented);
  const std::vector<std::string> env{"TOCATA_DEPLOYMENT=" + windowsPath(deployment)};
  // A value and a link of the user's own beside where the installation puts its own.
  ASSERT_EQ(user.run({"reg", "add", "HKCU\\Software\\Classes\\mine", "/ve", "/d", "my handler", "/f"}).exitCode, 0);
  const std::string before = user.query("HKCU\\Software\\Classes");
  fs::create_directories(user.publicDesktop());
  std::ofstream(user.publicDesktop() / "My Notes.lnk") << "not the installer's";

  const RunResult installed = user.run(installArguments(installer, dir, {"--no-launch"}), env);
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  ASSERT_NE(user.query("HKCU\\Software\\Classes\\d9oduvur"), "");
  const RunResult removed = user.run({installer.string(), "--uninstall", "--dir", windowsPath(dir), "--purge"}, env);
  EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_FALSE(fs::exists(dir)) << removed.err;
  EXPECT_EQ(user.query("HKCU\\Software\\Classes\\d9oduvur"), "");
  EXPECT_EQ(user.query("HKCU\\Software\\Classes"), before);
  EXPECT_EQ(linksIn(user.publicDesktop()), std::vector<std::string>{"My Notes.lnk"});
  EXPECT_EQ(readFile(user.publicDesktop() / "My Notes.lnk"), "not the installer's");
}

TEST(WindowsEngines, EachEngineFetchesTheFilesOfAnInstallation) {
  ASSERT_EQ(missingParts(), "");
  MirrorServer mirror({.setupProgram = windowsSetupPath(), .editorProgram = windowsPlatformPath()});
  WineUser user;
  const struct {
    const char* name;
    Engines engines;
  } cases[] = {{"built-in", Engines::segmented}, {"external", Engines::external}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir target;
    const fs::path installer = windowsInstaller(target / "program", c.engines);
    const fs::path deployment = windowsDeployment(mirror, target.path());
    const RunResult r = user.run(installArguments(installer, target / "arenaplay", {"--no-launch", "--verbose"}),
                                 {"TOCATA_DEPLOYMENT=" + windowsPath(deployment)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(target / "arenaplay" / "Platform.exe"));
  }
}

TEST(WindowsEngines, EachEngineFetchesAFileAsTheInstallerDrivesIt) {
  ASSERT_EQ(missingParts(), "");
  MirrorServer mirror;
  WineUser user;
  ScratchDir target;
  const fs::path deployment = windowsDeployment(mirror, target.path());
  const std::string name = mirror.info()["gameName"].get<std::string>();
  const std::string url = mirror.root() + "/files/" + name;
  const std::string served = readFile(mirror.www() / "files" / name);
  ASSERT_FALSE(served.empty());
  // The external program and the SDK library beside the tool, as beside the installer.
  for (const char* engine : {"segmented", "external", "sdk"}) {
    SCOPED_TRACE(engine);
    const fs::path file = target / engine;
    const RunResult r = user.run({(windowsBin() / "tocata-tool.exe").string(), "download", "--engine", engine, url,
                                  windowsPath(file)},
                                 {"TOCATA_DEPLOYMENT=" + windowsPath(deployment)});
    EXPECT_EQ(r.exitCode, 0) << "out: " << r.out << "\nerr: " << r.err;
    EXPECT_TRUE(readFile(file) == served) << "the file differs from the served one";
  }
}

// Entry names that Windows reads as another place (a drive, a stream, a device, a name it trims)
// are refused by the unpacker there, and nothing is written outside the destination.
TEST(WindowsPackages, NamesWindowsReadsAsAnotherPlaceAreRefused) {
  ASSERT_EQ(missingParts(), "");
  WineUser user;
  ScratchDir target;
  const struct {
    const char* what;
    const char* name;
  } cases[] = {
      {"a drive", "C:evil-drive.txt"},
      {"a stream of the folder", "game:evil-stream.txt"},
      {"a device", "game/aux.txt"},
      {"a trailing dot", "game/evil-dot."},
      {"a backslash climb", "game\\..\\..\\evil-climb.txt"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = target / ("hostile" + std::to_string(n) + ".zip");
    const fs::path dest = target / ("dest" + std::to_string(n++));
    const RunResult made = runProgram(
        "/usr/bin/python3",
        {"-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n  z.writestr('game/ok.txt', 'ok')\n"
               "  z.writestr(sys.argv[2], 'evil')\n",
         zip.string(), c.name});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const RunResult r = user.run({(windowsBin() / "tocata-tool.exe").string(), "unpack", windowsPath(zip), windowsPath(dest)});
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("refused"), std::string::npos) << r.out << r.err;
  }
  // No refused entry anywhere: not on the Windows drive, not in or beside the destinations, not
  // in the folder the tool was started from (where a drive-relative name would land).
  for (const fs::path& root : {user.drive, target.path()}) {
    for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
      EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    }
  }
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
  }
}

// Ctrl-C reaches the Windows program as its console's interrupt: it stops and says so.
TEST(WindowsInterrupt, CtrlCStopsTheInstallationAndSaysSo) {
  ASSERT_EQ(missingParts(), "");
  MirrorServer mirror({.gameBytes = 64 << 20, .limitRate = "256k", .setupProgram = windowsSetupPath()});
  WineUser user;
  ScratchDir target;
  const fs::path deployment = windowsDeployment(mirror, target.path());
  const fs::path installer = windowsInstaller(target / "program", Engines::segmented);
  const fs::path dir = target / "arenaplay";
  std::vector<std::string> argv{kLoader.string()};
  for (auto& a : installArguments(installer, dir, {"--no-launch"})) argv.push_back(a);
  std::vector<std::string> env = user.environment();
  env.push_back("TOCATA_DEPLOYMENT=" + windowsPath(deployment));
  const int pid = spawnProgram(argv, {target / "out", target / "err", env});
  ASSERT_GT(pid, 0);
  // Once bytes are arriving.
  const bool downloading = waitUntil(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir / ".tocata-downloads", ec)) {
          if (entry.is_regular_file() && entry.file_size() > 100000) return true;
        }
        return false;
      },
      std::chrono::seconds(60));
  ::kill(pid, SIGINT);
  const int code = waitForProgram(pid);
  ASSERT_TRUE(downloading) << readFile(target / "err");
  EXPECT_EQ(code, 130) << readFile(target / "err");
  EXPECT_NE(readFile(target / "err").find("interrupted"), std::string::npos) << readFile(target / "err");
}

}  // namespace
}  // namespace tocata::test
