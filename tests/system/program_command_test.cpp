// How installed programs are started: a Windows program through Wine with its installation's
// prefix, anything else directly, the same for launchers, autostart entries, scheme handlers
// and the launch after the installation. Wine's loader is a script here that records how it
// was started (the real Wine runs in tests/e2e/wine_install_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "desktop_env.h"
#include "system/create_shortcut.h"
#include "system/launch_process.h"
#include "system/program_command.h"
#include "system/run_value.h"
#include "system/url_scheme.h"
#include "system/wine_prefix.h"

namespace fs = std::filesystem;
using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::execArgv;
using tocata::test::readText;

namespace {

// The smallest file that carries a PE signature where its header says, and the machine field
// (x86-64: 0x8664, i386: 0x14c).
void writeWindowsProgram(const fs::path& path, unsigned machine = 0x8664) {
  fs::create_directories(path.parent_path());
  std::string bytes(0x48, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  bytes[0x44] = static_cast<char>(machine & 0xFF);
  bytes[0x45] = static_cast<char>(machine >> 8);
  std::ofstream(path, std::ios::binary) << bytes;
}

void writeScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// An installation folder with the prefix prepare() leaves behind.
void writeReadyPrefix(const fs::path& installDir) {
  fs::create_directories(installDir / kWinePrefixFolder);
  std::ofstream(installDir / kWinePrefixFolder / "system.reg") << "WINE REGISTRY Version 2\n";
  std::ofstream(installDir / kWinePrefixFolder / ".tocata-ready") << "ready\n";
  std::ofstream(installDir / kWinePrefixFolder / ".tocata-wine-prefix");
}

class ProgramCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TOCATA_WINE_LOADER", "TOCATA_WINE32_LOADER"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    // It records its environment's prefix and menu builder switch, then its arguments, one a line.
    writeScript(loader, "{ printf '%s\\n' \"$WINEPREFIX\" \"$WINEDLLOVERRIDES\"; for a in \"$@\"; do printf '%s\\n' "
                        "\"$a\"; done; } > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.log\"\n");
    ::setenv("TOCATA_WINE_LOADER", loader.c_str(), 1);
    writeScript(loader32, "exit 0\n");
    ::setenv("TOCATA_WINE32_LOADER", loader32.c_str(), 1);
    writeReadyPrefix(dir);
    writeWindowsProgram(platform);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  std::vector<std::string> throughWine(const fs::path& program, const std::vector<std::string>& arguments,
                                       const fs::path& wineLoader = {}) const {
    std::vector<std::string> command{"/usr/bin/env", "WINEPREFIX=" + (dir / kWinePrefixFolder).string(),
                                     "WINEDLLOVERRIDES=winemenubuilder.exe=d", "WINEDEBUG=-all",
                                     (wineLoader.empty() ? loader : wineLoader).string(), program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  DesktopEnv env;
  fs::path loader = env.root() / "wine" / "wine64";
  fs::path loader32 = env.root() / "wine" / "wine";
  fs::path dir = env.root() / "arena play";
  fs::path platform = dir / "Platform.exe";

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProgramCommand, AWindowsProgramRunsThroughWineWithItsInstallationsReadyPrefixAnythingElseDirectly) {
  const fs::path editor = dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe";
  writeWindowsProgram(editor);
  const fs::path script = dir / "Launcher.exe";
  writeScript(script, "exit 0\n");
  const fs::path unprepared = env.root() / "half made" / "Platform.exe";
  writeWindowsProgram(unprepared);
  fs::create_directories(unprepared.parent_path() / kWinePrefixFolder);  // wineboot stopped early: no mark
  const fs::path elsewhere = env.root() / "loose" / "Platform.exe";
  writeWindowsProgram(elsewhere);
  const fs::path x86 = dir / "Launcher32.exe";
  writeWindowsProgram(x86, 0x14c);
  const fs::path arm = dir / "LauncherArm.exe";
  writeWindowsProgram(arm, 0xaa64);

  struct Case {
    fs::path program;
    bool wine;
    fs::path loader;  // the 64-bit one when empty
  };
  const Case cases[] = {
      {platform, true, {}},     // beside the prefix
      {editor, true, {}},       // a game's program deep below it
      {x86, true, loader32},    // a 32-bit program: the 32-bit loader
      {arm, false, {}},         // no loader runs it here
      {script, false, {}},      // not a Windows program, whatever its name
      {unprepared, false, {}},  // its prefix is not ready
      {elsewhere, false, {}},   // no installation's prefix above it
  };
  for (const auto& c : cases) {
    const std::vector<std::string> arguments{"arenaplay://open?map=1 2", "%u"};
    std::vector<std::string> direct{c.program.string()};
    direct.insert(direct.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(programCommand(c.program, arguments), c.wine ? throughWine(c.program, arguments, c.loader) : direct)
        << c.program;
  }

  // No Wine of the program's kind on the machine: the program keeps its own command.
  ::setenv("TOCATA_WINE_LOADER", (env.root() / "no-wine").c_str(), 1);
  EXPECT_EQ(programCommand(platform, {}), std::vector<std::string>{platform.string()});
  ::setenv("TOCATA_WINE32_LOADER", (env.root() / "no-wine").c_str(), 1);
  EXPECT_EQ(programCommand(x86, {}), std::vector<std::string>{x86.string()});
}

TEST_F(ProgramCommand, LaunchersAutostartSchemeHandlerAndLaunchStartAWindowsProgramThroughWine) {
  const std::string link = "arenaplay://viewmap?a=b c$`\\%";
  const LauncherPlaces places = createShortcut(platform, env.desktop() / "Arena play.lnk", "", {link}, "");
  ASSERT_FALSE(places.desktopEntry.empty()) << places.desktopError;
  ASSERT_FALSE(places.menuEntry.empty()) << places.menuError;
  EXPECT_EQ(execArgv(places.desktopEntry), throughWine(platform, {link}));
  EXPECT_EQ(execArgv(places.menuEntry), throughWine(platform, {link}));

  setRunValue(RunKey::platform, "Arena Play", "\"" + platform.string() + "\" " + link, {platform.string(), link});
  EXPECT_EQ(execArgv(autostartEntryPath(RunKey::platform, "Arena Play")), throughWine(platform, {link}));

  registerUrlScheme("arenaplay", "", platform.string());
  EXPECT_EQ(execArgv(schemeHandlerPath("arenaplay"), link), throughWine(platform, {link}));
  for (const auto& entry : {places.desktopEntry, places.menuEntry, schemeHandlerPath("arenaplay"),
                            autostartEntryPath(RunKey::platform, "Arena Play")}) {
    EXPECT_EQ(tocata::test::validateDesktopFile(entry), "") << entry;
  }

  ASSERT_GT(launchProcess(platform, link), 0);
  const fs::path log = loader.string() + ".log";
  for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(readText(log), (dir / kWinePrefixFolder).string() + "\nwinemenubuilder.exe=d\n" + platform.string() +
                               "\n" + link + "\n");
}

}  // namespace
