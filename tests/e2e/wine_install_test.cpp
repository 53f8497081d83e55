// The unattended install of a Windows setup program through Wine, against the local mirror
// serving the Windows stand-ins (tools/mirror/windows/): real Wine, real Windows programs, each
// run in a private home. Wine takes seconds to make a prefix, so the cases that only look at an
// installation share one, made once for the binary; the others make their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "support/user_home.h"
#include "support/wait_until.h"
#include "support/windows_stand_ins.h"
#include "system/desktop_env.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

const fs::path kLoader = "/usr/lib/wine/wine64";

// "Z:\..." for a Linux path, as Wine names it.
std::string windowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

RunResult install(const UserHome& home, const MirrorServer& mirror, const fs::path& dir,
                  const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env = home.environment(mirror);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), env);
}

// Runs `program` through Wine in the installation's prefix, as a user's launcher would.
RunResult runInPrefix(const UserHome& home, const fs::path& dir, const fs::path& program,
                      const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(kLoader, argv,
                    {"HOME=" + home.home.string(), "WINEPREFIX=" + (dir / ".tocata-wine").string(),
                     "WINEDLLOVERRIDES=winemenubuilder.exe=d", "WINEDEBUG=-all"});
}

// The installer's launchers in the home's application menu whose Exec names `program`.
std::vector<fs::path> menuLaunchersOf(const UserHome& home, const std::string& program) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home.home / ".local" / "share" / "applications", ec)) {
    const auto exec = desktopKey(entry.path(), "Exec");
    if (desktopKey(entry.path(), "X-Tocata-Installer") == "launcher" && exec && exec->find(program) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Runs a desktop entry's command as the desktop would: its Exec split by freedesktop's quoting
// rules (with `url` for its URL field code), with the session's environment of the user.
RunResult runAsTheDesktop(const UserHome& home, const fs::path& entry, const std::string& url = {}) {
  const auto argv = execArgv(entry, url);
  if (!argv || argv->empty()) return {-1, "", "no command in " + entry.string()};
  return runProgram(argv->front(), std::vector<std::string>(argv->begin() + 1, argv->end()),
                    {"HOME=" + home.home.string(), "PATH=/usr/bin:/bin",
                     "XDG_DATA_HOME=" + (home.home / ".local" / "share").string()});
}

// What the platform stand-ins of the installation recorded so far.
std::string launchRecord(const fs::path& dir) { return readFile(dir / "launch.log"); }

// One installation through Wine for the cases that only look at it.
struct Installed {
  // The game's editor is the Windows stand-in as well.
  MirrorServer mirror{{.setupProgram = windowsSetupPath(), .editorProgram = windowsPlatformPath()}};
  UserHome home;
  ScratchDir target;
  fs::path dir = target / "arena play";
  fs::path record = target / "setup-arguments.txt";
  RunResult run;
};
std::unique_ptr<Installed> gInstalled;

class WineInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(windowsSetupPath()) || !fs::exists(kLoader)) return;
    gInstalled = std::make_unique<Installed>();
    gInstalled->run = install(gInstalled->home, gInstalled->mirror, gInstalled->dir,
                              {"TOCATA_WIN_SETUP_RECORD=" + windowsPath(gInstalled->record)});
  }
  static void TearDownTestSuite() { gInstalled.reset(); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(windowsSetupPath())) << kWindowsStandInsMissing;
    ASSERT_TRUE(fs::exists(kLoader)) << "Wine is not installed: scripts/install-deps installs the package wine64";
    ASSERT_EQ(gInstalled->run.exitCode, 0) << gInstalled->run.err;
  }
};

TEST_F(WineInstall, TheSetupProgramRunsThroughWineWithTheFolderAsItsWindowsPath) {
  const Installed& it = *gInstalled;
  EXPECT_NE(it.run.err.find("preparing Wine"), std::string::npos) << it.run.err;
  // Its switches as a Linux setup program gets them, the folder as the Windows path of the same
  // folder (with its space, one argument).
  const std::string arguments = readFile(it.record);
  EXPECT_EQ(arguments.rfind("/S\n/NCRC\n", 0), 0u) << arguments;
  EXPECT_NE(arguments.find("\n/D=" + windowsPath(it.dir) + "\n"), std::string::npos) << arguments;
  // The platform's files it wrote are in the folder, and the prefix is the installation's own.
  for (const char* name : {"Platform.exe", "Launcher.exe", "platform.ini"}) {
    EXPECT_TRUE(fs::is_regular_file(it.dir / name)) << name;
  }
  EXPECT_EQ(readFile(it.dir / "Platform.exe"), readFile(windowsPlatformPath()));
  EXPECT_TRUE(fs::is_directory(it.dir / ".tocata-wine" / "drive_c"));
  EXPECT_NE(readFile(it.dir / ".tocata-manifest").find(".tocata-wine"), std::string::npos);
}

TEST_F(WineInstall, TheRegistryValueTheSetupWroteIsSeenByAProgramInThePrefix) {
  const Installed& it = *gInstalled;
  const RunResult r = runInPrefix(it.home, it.dir, it.dir / "Platform.exe", {"arenaplay://open?map=12345"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string record = readFile(it.dir / "launch.log");
  EXPECT_NE(record.find("Platform.exe arenaplay://open?map=12345\n"), std::string::npos) << record;
  EXPECT_NE(record.find("HKCU\\Software\\Tocata\\Platform\\InstallPath=" + windowsPath(it.dir) + "\n"),
            std::string::npos)
      << record;
}

TEST_F(WineInstall, TheGameLauncherRunAsTheDesktopRunsItStartsThePlatformUnderWineWithTheDeepLink) {
  const Installed& it = *gInstalled;
  const auto launchers = menuLaunchersOf(it.home, "Platform.exe");
  ASSERT_EQ(launchers.size(), 1u) << it.run.out;
  const auto argv = execArgv(launchers.front());
  ASSERT_TRUE(argv.has_value());
  ASSERT_GE(argv->size(), 2u);
  EXPECT_EQ(argv->front(), "/usr/bin/env");
  EXPECT_EQ(argv->at(1), "WINEPREFIX=" + (it.dir / ".tocata-wine").string());
  EXPECT_EQ(tocata::test::validateDesktopFile(launchers.front()), "");

  const std::string before = launchRecord(it.dir);
  const RunResult r = runAsTheDesktop(it.home, launchers.front());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string record = launchRecord(it.dir).substr(before.size());
  // Started by its own name with the deep link, the setup program's value and the installer's
  // own values (the scheme it registered for the editor) read from the prefix's registry.
  EXPECT_EQ(record.rfind("Platform.exe arenaplay://", 0), 0u) << record;
  EXPECT_NE(record.find("HKCU\\Software\\Tocata\\Platform\\InstallPath=" + windowsPath(it.dir) + "\n"),
            std::string::npos)
      << record;
  const std::string editor = windowsPath(it.dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe");
  EXPECT_NE(record.find("HKCR\\d9oduvur\\DefaultIcon\\=" + editor + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("HKCR\\d9oduvur\\shell\\open\\command\\=" + editor + " \"%1\"\n"), std::string::npos)
      << record;
}

TEST_F(WineInstall, TheLaunchAfterTheInstallationStartsThePlatformUnderWineWithTheDeepLink) {
  // Again into the same installation (its prefix is ready), this time with the launch at the end.
  Installed& it = *gInstalled;
  const std::string before = launchRecord(it.dir);
  std::vector<std::string> env = it.home.environment(it.mirror);
  const RunResult r = runProgram(installerPath(), silentInstallArguments(it.dir), env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE((r.out + r.err).find("started Platform.exe"), std::string::npos) << r.out << r.err;
  // Started detached: its record comes when Wine has run it.
  const auto record = [&] { return launchRecord(it.dir).substr(before.size()); };
  ASSERT_TRUE(waitUntil([&] { return record().find("end\n") != std::string::npos; })) << record();
  EXPECT_EQ(record().rfind("Platform.exe arenaplay://viewmap?", 0), 0u) << record();
  EXPECT_NE(record().find("HKCR\\d9oduvur\\shell\\open\\command\\="), std::string::npos) << record();
}

TEST_F(WineInstall, TheSchemeHandlerAndTheEditorsLauncherRunAsTheDesktopRunsThemStartTheEditorUnderWine) {
  const Installed& it = *gInstalled;
  const fs::path editor = it.dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe";
  const fs::path handler = it.home.home / ".local" / "share" / "applications" / "tocata-d9oduvur-handler.desktop";
  const auto launchers = menuLaunchersOf(it.home, "Editor.exe");
  ASSERT_EQ(launchers.size(), 1u);
  const std::string url = "d9oduvur://open?map=12345&name=a b";
  struct Case {
    fs::path entry;
    std::string url;
    std::string started;
  };
  const Case cases[] = {
      {handler, url, "Editor.exe " + url + "\n"},
      {launchers.front(), "", "Editor.exe\n"},
  };
  for (const auto& c : cases) {
    const auto argv = execArgv(c.entry, c.url);
    ASSERT_TRUE(argv && argv->size() > 5) << c.entry;
    EXPECT_EQ(argv->front(), "/usr/bin/env") << c.entry;
    EXPECT_EQ(argv->at(5), editor.string()) << c.entry;
    EXPECT_EQ(tocata::test::validateDesktopFile(c.entry), "") << c.entry;
    const std::string before = readFile(editor.parent_path() / "launch.log");
    const RunResult r = runAsTheDesktop(it.home, c.entry, c.url);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string record = readFile(editor.parent_path() / "launch.log").substr(before.size());
    EXPECT_EQ(record.rfind(c.started, 0), 0u) << record;
    EXPECT_NE(record.find("HKCR\\d9oduvur\\shell\\open\\command\\=" + windowsPath(editor) + " \"%1\"\n"),
              std::string::npos)
        << record;
  }
}

TEST_F(WineInstall, WineLinksNothingOfTheHomeIntoThePrefixAndWritesNothingThere) {
  const Installed& it = *gInstalled;
  // The Windows user's folders (Desktop, Documents, ...) are the prefix's own, not the home's.
  for (const auto& entry : fs::recursive_directory_iterator(it.dir / ".tocata-wine" / "drive_c" / "users")) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path() << " -> " << fs::read_symlink(entry.path());
  }
  // No launcher, menu, MIME type, icon or folder of Wine's own anywhere in the home.
  for (const auto& [relative, content] : it.home.contents()) {
    const std::string name = lower(relative);
    EXPECT_EQ(name.find("wine"), std::string::npos) << relative;
    for (const char* place : {".config/menus", ".local/share/mime", ".local/share/desktop-directories", ".lnk"}) {
      EXPECT_EQ(name.find(place), std::string::npos) << relative;
    }
    // The installer's own launchers name Wine's loader and the prefix; nothing else may.
    if (content.find("\nX-Tocata-Installer=") != std::string::npos) continue;
    EXPECT_EQ(lower(content).find("wine"), std::string::npos) << relative;
  }
}

TEST_F(WineInstall, AFailingSetupProgramsExitCodeIsReportedAsForAnyOther) {
  // Again into the same installation: its prefix is ready and is used as it is.
  Installed& it = *gInstalled;
  const RunResult r = install(it.home, it.mirror, it.dir, {"TOCATA_WIN_SETUP_EXIT=7"});
  EXPECT_EQ(r.exitCode, 9) << r.err;
  EXPECT_NE(r.err.find("the platform's setup program failed with exit code 7"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("preparing Wine"), std::string::npos) << r.err;
}

TEST_F(WineInstall, TheSetupProgramsPercentageIsReadFromItsWindowsTemporaryFolder) {
  // Steps of 1.5 s: the log, read once a second, is seen between 0 % and the end (which shows
  // as 50 % of the installation phase; 25, 50 and 75 % of the setup show as 10, 20 and 30 %).
  Installed& it = *gInstalled;
  const RunResult r = install(it.home, it.mirror, it.dir, {"TOCATA_WIN_SETUP_STEP_MS=1500"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  bool between = false;
  for (const char* shown : {"install 10% (setup program", "install 20% (setup program", "install 30% (setup program"}) {
    between = between || r.err.find(shown) != std::string::npos;
  }
  EXPECT_TRUE(between) << r.err;
}

TEST_F(WineInstall, AStopWhileTheSetupProgramRunsEndsEverythingInThePrefixAndTheNextRunFinishes) {
  Installed& it = *gInstalled;
  const fs::path started = it.target / "stopped-run-arguments.txt";
  std::vector<std::string> argv{installerPath().string()};
  for (const auto& a : silentInstallArguments(it.dir, {"--no-launch"})) argv.push_back(a);
  std::vector<std::string> env = it.home.environment(it.mirror);
  env.push_back("TOCATA_WIN_SETUP_STEP_MS=600000");  // it would run for an hour
  env.push_back("TOCATA_WIN_SETUP_RECORD=" + windowsPath(started));
  env.push_back("TOCATA_WIN_SETUP_CHILD=1");  // and a helper that never ends
  const int pid = spawnProgram(argv, {{}, it.target / "stopped-run.err", env});
  ASSERT_GT(pid, 0);
  if (!waitUntil([&] { return fs::exists(started); })) {
    ::kill(pid, SIGKILL);
    FAIL() << "the setup program did not start: " << readFile(it.target / "stopped-run.err");
  }
  ::kill(pid, SIGINT);
  EXPECT_EQ(waitForProgram(pid), 130) << readFile(it.target / "stopped-run.err");
  // Nothing of the prefix is left running, the helper included: Windows programs under Wine
  // are not in the setup program's process group.
  const std::string prefix = "WINEPREFIX=" + (it.dir / ".tocata-wine").string();
  const auto inPrefix = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string environ = readFile(entry.path() / "environ");
      if (environ.find(prefix + std::string(1, '\0')) != std::string::npos) found.push_back(entry.path().filename());
    }
    return found;
  };
  EXPECT_TRUE(waitUntil([&] { return inPrefix().empty(); })) << inPrefix().size() << " processes still run in it";

  const RunResult again = install(it.home, it.mirror, it.dir);
  EXPECT_EQ(again.exitCode, 0) << again.err;
}

TEST(WineMissing, AWindowsSetupProgramIsRefusedWithThePackageNamedAndNothingWritten) {
  ASSERT_TRUE(fs::exists(windowsSetupPath())) << kWindowsStandInsMissing;
  ASSERT_TRUE(fs::exists(windowsSetup32Path())) << "the 32-bit stand-in needs g++-mingw-w64-i686-posix";
  ScratchDir emptyPath;
  struct Case {
    fs::path setup;
    // No Wine at the place the test names for it (nor on PATH, for the 64-bit loader).
    std::vector<std::string> noWine;
    std::string named;
  };
  const Case cases[] = {
      {windowsSetupPath(),
       {"TOCATA_WINE_LOADER=/nonexistent/wine64", "PATH=" + emptyPath.path().string()},
       "install the package \"wine64\""},
      // 64-bit Wine is there (the e2e needs it); its 32-bit part is not.
      {windowsSetup32Path(),
       {"TOCATA_WINE32_LOADER=/nonexistent/wine"},
       "32-bit Windows program and the 32-bit part of Wine, which runs it, is not installed; install the package "
       "wine32:i386"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup.filename().string());
    MirrorServer mirror({.setupProgram = c.setup});
    UserHome home;
    ScratchDir target;
    const fs::path dir = target / "arenaplay";
    const auto homeBefore = home.contents();
    const RunResult r = install(home, mirror, dir, c.noWine);
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("preparing Wine"), std::string::npos) << r.err;
    // Only the verified downloads, kept for the run after Wine is installed.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{".tocata-downloads"});
    EXPECT_TRUE(fs::exists(dir / ".tocata-downloads" / mirror.info()["setupName"].get<std::string>()));
    EXPECT_EQ(home.contents(), homeBefore);
  }
}

TEST(WineFolderNames, AFolderAWindowsProgramWouldReadAsAnotherIsRefusedBeforeAnythingIsInstalled) {
  ASSERT_TRUE(fs::exists(windowsSetupPath())) << kWindowsStandInsMissing;
  MirrorServer mirror({.setupProgram = windowsSetupPath()});
  UserHome home;
  const auto homeBefore = home.contents();
  // Windows drops a final dot, so "arena." would be the folder "arena"; "\\" is a separator there.
  for (const char* name : {"arena.", "arena\\play"}) {
    ScratchDir target;
    const fs::path dir = target / name;
    const RunResult r = install(home, mirror, dir);
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_NE(r.err.find("choose another folder"), std::string::npos) << r.err;
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(target.path())) beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{name});
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{".tocata-downloads"}) << name;
  }
  EXPECT_EQ(home.contents(), homeBefore);
}

TEST(WineUninstall, TheUninstallTakesThePrefixAwayAndLeavesTheHomeAsBefore) {
  ASSERT_TRUE(fs::exists(windowsSetupPath())) << kWindowsStandInsMissing;
  MirrorServer mirror({.setupProgram = windowsSetupPath()});
  UserHome home;
  ScratchDir target;
  const fs::path dir = target / "arenaplay";
  const auto homeBefore = home.contents();
  const RunResult installed = install(home, mirror, dir);
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  ASSERT_TRUE(fs::is_directory(dir / ".tocata-wine"));
  // The platform started from its launcher under Wine, as a user would, before the uninstall.
  const auto launchers = menuLaunchersOf(home, "Platform.exe");
  ASSERT_EQ(launchers.size(), 1u);
  const RunResult started = runAsTheDesktop(home, launchers.front());
  ASSERT_EQ(started.exitCode, 0) << started.err;
  ASSERT_NE(readFile(dir / "launch.log").find("Platform.exe arenaplay://"), std::string::npos);
  const RunResult removed =
      runProgram(installerPath(), {"--uninstall", "--dir", dir.string(), "--purge"}, home.environment(mirror));
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  // The prefix went with the rest; the record the platform wrote is no file the installation
  // made, and stays as any such file does.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"launch.log"}) << removed.err;
  // Whatever Wine wrote into the home would still be there: the manifest does not list it.
  EXPECT_EQ(home.contents(), homeBefore);
}

}  // namespace
}  // namespace tocata::test
