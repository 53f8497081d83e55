/*
 * Checks deep-link forms, the game-type table, starting a program with one argument, starting the
 * platform for each flavour together with its Run value, autostart entry and desktop launcher, and
 * handing an address to xdg-open. The launched programs are shell scripts from writeRecorder that
 * save their arguments, and recordedArgs polls until that file appears. Expectations branch on the
 * build flavour through core::isQx and core::isQ9.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/flavour.h"
#include "desktop_env.h"
#include "system/create_shortcut.h"
#include "system/deep_link.h"
#include "system/launch_platform.h"
#include "system/launch_process.h"
#include "system/open_with_shell.h"
#include "system/registry_store.h"
#include "system/run_value.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;

namespace {

// A stand-in for an installed program: a script that writes its arguments, one per line, to
// "<its path>.args" (the real executables are outside this project).
void writeRecorder(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  // The script writes to a .tmp file and then renames it within the same folder, so recordedArgs
  // never reads a half-written list.
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                         "mv \"$0.args.tmp\" \"$0.args\"\n";
  // The script needs the execute bit to be started; owner_all replaces every other permission.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::optional<std::string> recordedArgs(const std::filesystem::path& program) {
  // The loop polls 500 times at 10 ms, about five seconds, and returns nullopt if the program
  // never wrote anything.
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(program.string() + ".args")) return readText(program.string() + ".args");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace

TEST(DeepLink, FormsOfTheFlavour) {
  struct Case {
    std::u16string mapId;
    bool isQ9Map;
    bool isIndependent;
    std::u16string qx;
  };
  const Case cases[] = {
      {u"80000000", false, false, u"arenaplay://viewmap?Z2FtZXR5cGU9Y3NnYW1lJmRvd25sb2FkPTEmbWFwaWQ9ODAwMDAwMDA="},
      {u"190139", false, false, u"arenaplay://viewmap?Z2FtZXR5cGU9ZG90YSZkb3dubG9hZD0xJm1hcGlkPTE5MDEzOQ=="},
      {u"80000000", true, false, u"arenaplay://viewmap?Z2FtZXR5cGU9cTkmZG93bmxvYWQ9MSZtYXBpZD04MDAwMDAwMA=="},
      {u"12345", false, true, u"arenaplay://indiegame?Z2FtZWlkPTEyMzQ1"},
      {u"777", false, false, u"arenaplay://viewmap?Z2FtZXR5cGU9d2FyM3JwZyZkb3dubG9hZD0xJm1hcGlkPTc3Nw=="},
      {u"", false, false, u""},
  };
  for (const auto& c : cases) {
    // Other flavours expect "--customgame=" followed by the id, and an empty id gives an empty
    // link in every flavour.
    std::u16string expected = tocata::core::isQx() ? c.qx : c.mapId.empty() ? u"" : u"--customgame=" + c.mapId;
    EXPECT_EQ(deepLink(c.mapId, c.isQ9Map, c.isIndependent), expected);
  }
}

TEST(DeepLink, GameTypeTable) {
  // Ids are matched exactly: an extra digit or a leading space falls through to war3rpg.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"190139", "dota"}, {u"80002000", "dota"}, {u"80000000", "csgame"}, {u"80004000", "sc"},
      {u"80005000", "emu"}, {u"80006000", "ra"},  {u"800000000", "war3rpg"}, {u" 80000000", "war3rpg"},
  };
  for (const auto& [id, type] : cases) EXPECT_EQ(gameType(id, false), type);
  // The Q9 flag overrides the table and gives q9 whatever the id.
  EXPECT_EQ(gameType(u"190139", true), "q9");
}

TEST(LaunchProcess, StartsWithTheArgumentAsOneWordAndReportsFailure) {
  DesktopEnv env;
  // The space in the folder checks that the path is not split into several words.
  auto program = env.root() / "arena play" / "Platform.exe";
  writeRecorder(program);
  // The result is a process id above zero; "&" and the space stay inside the one argument.
  EXPECT_GT(launchProcess(program, "arenaplay://viewmap?a=b&c d"), 0);
  EXPECT_EQ(recordedArgs(program), "arenaplay://viewmap?a=b&c d\n");

  std::filesystem::remove(program.string() + ".args");
  // An empty argument is left out, so the script writes an empty list.
  EXPECT_GT(launchProcess(program, ""), 0);
  EXPECT_EQ(recordedArgs(program), "") << "no empty argument is passed";

  testing::internal::CaptureStderr();
  // A missing program returns 0 and writes "cannot start" to stderr.
  EXPECT_EQ(launchProcess(env.root() / "missing" / "Platform.exe", "x"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot start"), std::string::npos);
}

TEST(LanuchPlatform, StartsTheFlavoursProgram) {
  DesktopEnv env;
  const auto dir = env.root() / "arenaplay";
  const std::u16string link = deepLink(u"777", false, false);
  std::filesystem::path expected;
  // The program started depends on the flavour: Platform.exe for Qx, the game editor under
  // Games/1.0 for Q9, and Launcher.exe otherwise.
  if (tocata::core::isQx()) {
    expected = dir / "Platform.exe";
  } else if (tocata::core::isQ9()) {
    expected = dir / "Games" / "1.0" / "game" / "Editor.exe";
  } else {
    expected = dir / "Launcher.exe";
  }
  writeRecorder(expected);
  auto result = lanuchPlatform({dir, u"777", link}, true, true, "My Platform");
  EXPECT_EQ(result.program, expected);
  EXPECT_GT(result.processId, 0);
  EXPECT_EQ(recordedArgs(expected), std::string(link.begin(), link.end()) + "\n");

  const auto runKey = runKeyPath(RunKey::platform);
  if (tocata::core::isQx() || tocata::core::isQ9()) {
    // These flavours hand both options to the setup program instead.
    EXPECT_TRUE(std::filesystem::is_empty(env.desktop()));
    EXPECT_FALSE(result.launcher.has_value());
    EXPECT_EQ(readStoreValue(Hive::localMachine, runKey, "My Platform"), std::nullopt);
    return;
  }
  // The Run value quotes the program path and then adds the link.
  EXPECT_EQ(readStoreValue(Hive::localMachine, runKey, "My Platform"), "\"" + expected.string() + "\" --customgame=777");
  auto autostart = autostartEntryPath(RunKey::platform, "My Platform");
  EXPECT_EQ(tocata::test::validateDesktopFile(autostart), "");
  EXPECT_EQ(tocata::test::execArgv(autostart), (std::vector<std::string>{expected.string(), "--customgame=777"}));
  auto launcher = env.desktop() / "tocata-My Platform.desktop";
  EXPECT_EQ(tocata::test::validateDesktopFile(launcher), "");
  // The desktop launcher starts the program with no link.
  EXPECT_EQ(tocata::test::execArgv(launcher), std::vector<std::string>{expected.string()});
  EXPECT_EQ(tocata::test::desktopKey(launcher, "Icon"), "tocata-platform");
  ASSERT_TRUE(result.launcher.has_value());
  EXPECT_EQ(result.launcher->desktopEntry, launcher);
  EXPECT_EQ(result.launcher->menuEntry, env.dataHome() / "applications" / "tocata-My Platform.desktop");

  // With both options off, the Run value and the autostart entry are removed again.
  lanuchPlatform({dir, u"777", link}, false, false, "My Platform");
  EXPECT_EQ(readStoreValue(Hive::localMachine, runKey, "My Platform"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(autostart));
}

TEST(LanuchPlatform, DefaultFlavourFallsBackToTheGameLauncher) {
  if (tocata::core::isQx() || tocata::core::isQ9()) GTEST_SKIP() << "only the default flavours look for a launcher";
  DesktopEnv env;
  const auto dir = env.root() / "arenaplay";
  const auto fallback = dir / "game" / "launcher.exe";
  writeRecorder(fallback);
  // Only the fallback exists, because Launcher.exe is not written in this test.
  auto result = lanuchPlatform({dir, u"777", u"--customgame=777"}, true, true, "");
  EXPECT_EQ(result.program, fallback);
  EXPECT_EQ(recordedArgs(fallback), "--customgame=777\n");
  // The stored command keeps naming Launcher.exe; the value's name says it is the editor.
  EXPECT_EQ(readStoreValue(Hive::localMachine, runKeyPath(RunKey::platform), "Tocata Editor"),
            "\"" + (dir / "Launcher.exe").string() + "\" --customgame=777");
  EXPECT_EQ(tocata::test::execArgv(autostartEntryPath(RunKey::platform, "Tocata Editor")),
            (std::vector<std::string>{fallback.string(), "--customgame=777"}));
  // An empty name makes no launcher file name, and the result says so.
  EXPECT_TRUE(std::filesystem::is_empty(env.desktop()));
  ASSERT_TRUE(result.launcher.has_value());
  // refused records that no launcher was made because the empty name gives no file name.
  EXPECT_TRUE(result.launcher->refused);

  // No map: the Run command is the bare path.
  std::filesystem::remove(fallback.string() + ".args");
  // With Launcher.exe present, an empty name gives the value name "Tocata Platform" instead of
  // "Tocata Editor".
  writeRecorder(dir / "Launcher.exe");
  lanuchPlatform({dir, u"", u""}, true, false, "");
  EXPECT_EQ(readStoreValue(Hive::localMachine, runKeyPath(RunKey::platform), "Tocata Platform"),
            (dir / "Launcher.exe").string());
}

TEST(OpenWithShell, HandsTheAddressToXdgOpenAsOneArgument) {
  DesktopEnv env;
  auto bin = env.root() / "bin";
  writeRecorder(bin / "xdg-open");
  // PATH is saved and bin is put first, so the recorder answers to the name xdg-open.
  const char* oldPath = std::getenv("PATH");
  std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  // An empty address starts nothing and returns 0.
  EXPECT_EQ(openWithShell(""), 0);
  EXPECT_FALSE(std::filesystem::exists(bin / "xdg-open.args"));
  // The shell characters must reach the program exactly as written and as one argument, which
  // shows that no shell parses the address.
  const std::string url = "https://example.test/a?b=1&c=$(id) ;x";
  EXPECT_GT(openWithShell(url), 0);
  EXPECT_EQ(recordedArgs(bin / "xdg-open"), url + "\n");
  ::setenv("PATH", saved.c_str(), 1);
}
