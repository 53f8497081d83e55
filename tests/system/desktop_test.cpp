#include <gtest/gtest.h>

#include <chrono>

#include "desktop_env.h"
#include "system/create_shortcut.h"
#include "system/desktop_entry.h"
#include "system/launcher_trust.h"
#include "system/recycle_file.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;

// The launcher for name N is "tocata-N.desktop", placed both on the desktop and in
// dataHome/applications. The .lnk path only names it and is never created.
TEST(CreateShortcut, AnyTargetArgumentAndNameRoundTripThroughTheLauncherOnTheDesktopAndInTheMenu) {
  DesktopEnv env;
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> arguments;
  };
  // Among the cases are a non-ASCII name, spaces in the target and shell metacharacters. They also
  // include percent signs, quotes, backslashes, an empty argument, a tab, a newline, a leading
  // space, and a literal "%u" argument.
  const Case cases[] = {
      {"Tocata Editor", "/opt/arenaplay/Games/q9/2.0/game/Editor.exe", {}},
      {"Q9\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8 2.0", "/opt/arena play/Platform.exe",
       {"arenaplay://viewmap?Z2FtZXR5cGU9Y3NnYW1lJmRvd25sb2FkPTEmbWFwaWQ9ODAwMDAwMDA="}},
      {"it's $HOME 100% 'quoted' ` ;&", "/tmp/we'ird $dir/100% \"x\"\\y/run me",
       {"--customgame=a=b&c+d", "x y", "", "$(rm -rf ~)", "%u", "tab\there", "\\\\server\\share"}},
      {" leading space", "/bin/true", {"line\nbreak"}},
  };
  for (const auto& c : cases) {
    auto link = env.desktop() / (c.name + ".lnk");
    // The comment holds a quote and a trailing backslash to exercise string-value escaping.
    const LauncherPlaces places = createShortcut(c.target, link, "a \"comment\"\\", c.arguments, "tocata-game-7");
    auto file = env.desktop() / ("tocata-" + c.name + ".desktop");
    auto menu = env.dataHome() / "applications" / ("tocata-" + c.name + ".desktop");
    EXPECT_EQ(places.name, c.name);
    EXPECT_EQ(places.desktopEntry, file);
    EXPECT_EQ(places.menuEntry, menu);
    EXPECT_EQ(menuEntryPath(link), menu);
    EXPECT_EQ(launcherPath(link), file);
    ASSERT_TRUE(std::filesystem::exists(file)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(link));
    EXPECT_EQ(readText(menu), readText(file)) << "the menu's launcher is the desktop's";
    for (const auto& written : {file, menu}) {
      EXPECT_EQ(tocata::test::validateDesktopFile(written), "") << c.name << "\n" << readText(written);
    }
    // execArgv expands field codes with no URL. So the literal "%u" argument comes back intact
    // only if it was written as "%%u", which expands to "%u".
    std::vector<std::string> argv{c.target};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(tocata::test::execArgv(file), argv) << readText(file);
    EXPECT_EQ(tocata::test::desktopKey(file, "Name"), c.name);
    EXPECT_EQ(tocata::test::desktopKey(file, "Comment"), "a \"comment\"\\");
    EXPECT_EQ(tocata::test::desktopKey(file, "Icon"), "tocata-game-7");
    auto perms = std::filesystem::status(file).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none) << "launchers are executable";
  }
}

TEST(CreateShortcut, RefusedInputsWriteNothing) {
  DesktopEnv env;
  struct Case {
    std::filesystem::path target;
    std::filesystem::path link;
  };
  // The refusals cover an empty target, an empty link, names with characters such as : ? * | < >
  // \, a name that is empty before ".lnk", and a missing folder under the desktop.
  const Case cases[] = {
      {"", env.desktop() / "a.lnk"},
      {"/bin/true", ""},
      {"/bin/true", env.desktop() / "a:b?c.lnk"},
      {"/bin/true", env.desktop() / "a*b|c<d>.lnk"},
      {"/bin/true", env.desktop() / "a\\b.lnk"},
      {"/bin/true", env.desktop() / ".lnk"},
      // Not the desktop: only the desktop's own folder may be missing.
      {"/bin/true", env.desktop() / "missing-folder" / "a.lnk"},
  };
  for (const auto& c : cases) {
    const LauncherPlaces places = createShortcut(c.target, c.link, "", {}, {});
    EXPECT_TRUE(places.refused) << c.link;
    EXPECT_FALSE(places.written()) << c.link;
  }
  // After every refusal, the desktop is still empty and the menu folder was never made.
  EXPECT_TRUE(std::filesystem::is_empty(env.desktop()));
  EXPECT_FALSE(std::filesystem::exists(env.dataHome() / "applications"));
}

TEST(CreateShortcut, ReplacesAnExistingLauncherAndTheDesktopIsTheUsers) {
  DesktopEnv env;
  // The desktop used is the one XDG_DESKTOP_DIR names.
  EXPECT_EQ(allUsersDesktop(), env.desktop());
  auto link = env.desktop() / "Game.lnk";
  ASSERT_TRUE(createShortcut("/bin/old", link, "", {}, {}).written());
  ASSERT_TRUE(createShortcut("/bin/new", link, "", {}, {}).written());
  for (const auto& file : {launcherPath(link), menuEntryPath(link)}) {
    EXPECT_EQ(tocata::test::execArgv(file), std::vector<std::string>{"/bin/new"});
    // Writing again replaces the old launcher. An empty comment or icon leaves its key out.
    EXPECT_EQ(readText(file).find("Comment="), std::string::npos) << "no empty keys";
    EXPECT_EQ(readText(file).find("Icon="), std::string::npos);
  }
}

// A machine without a desktop folder (a server, a container, a desktop that shows no icons):
// the folder is not made, nothing is printed, and the launcher is in the menu alone.
TEST(CreateShortcut, WithoutADesktopFolderTheMenuAloneGetsTheLauncher) {
  DesktopEnv env;
  // Gives one case a regular file where the desktop folder should be.
  std::ofstream(env.root() / "a-file") << "not a folder";
  struct Case {
    const char* name;
    std::filesystem::path desktop;  // XDG_DESKTOP_DIR
  };
  const Case cases[] = {
      {"missing", env.root() / "Schreibtisch"},
      {"missing, named with a trailing /", env.root() / "Bureau/"},
      {"the home folder, which user-dirs.dirs uses to turn the desktop off", env.root()},
      {"a file", env.root() / "a-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("XDG_DESKTOP_DIR", c.desktop.c_str(), 1);
    // Cleared in each case so no launcher is left over from the previous one.
    std::filesystem::remove_all(env.dataHome() / "applications");
    testing::internal::CaptureStderr();
    const LauncherPlaces places = createShortcut("/bin/true", allUsersDesktop() / "Demo Valley.lnk", "", {}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(places.noDesktopFolder);
    EXPECT_EQ(places.desktopEntry, "");
    EXPECT_EQ(places.desktopError, "");
    EXPECT_EQ(places.menuEntry, env.dataHome() / "applications" / "tocata-Demo Valley.desktop");
    EXPECT_EQ(tocata::test::execArgv(places.menuEntry), std::vector<std::string>{"/bin/true"});
    EXPECT_FALSE(std::filesystem::exists(c.desktop / "tocata-Demo Valley.desktop"));
    const std::string said = describeLauncherPlaces(places);
    EXPECT_NE(said.find("in the application menu (" + places.menuEntry.string() + ")"), std::string::npos) << said;
    // Appending "x" and taking the parent drops a trailing slash. "Bureau/" becomes "Bureau",
    // which is the form the message is expected to use.
    const auto folder = (c.desktop / "x").parent_path();
    EXPECT_NE(said.find("no desktop folder (" + folder.string() + ")"), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(env.root() / "Schreibtisch"));
  EXPECT_FALSE(std::filesystem::exists(env.root() / "Bureau"));
  EXPECT_TRUE(env.gioCalls().empty()) << "nothing on a desktop to mark";
}

// The stand-in gio of DesktopEnv takes the place of the desktop's gio: it records how it was
// called and ends as each case says.
TEST(CreateShortcut, TheDesktopsLauncherIsMarkedTrustedThroughGioAndAFailedMarkChangesNothingElse) {
  DesktopEnv env;
  struct Case {
    const char* name;
    const char* gio;  // what the stand-in does after recording; null: no gio on PATH
    bool trusted;
  };
  const Case cases[] = {
      {"gio marks it", "exit 0", true},
      {"gio fails, as without a metadata service", "echo 'gio: Setting attribute metadata::trusted not supported' >&2; exit 1", false},
      {"no gio", nullptr, false},
  };
  // DesktopEnv set PATH, so getenv does not return null here. The saved value is put back after
  // each call, so the "no gio" case does not leak into later ones.
  const std::string path = std::getenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each case so gioCalls() sees only this case's calls.
    std::filesystem::remove(env.gioLog());
    if (c.gio != nullptr) {
      env.setGio(c.gio);
    } else {
      ::setenv("PATH", (env.root() / "empty").c_str(), 1);
    }
    const auto link = env.desktop() / "Demo Valley.lnk";
    testing::internal::CaptureStderr();
    const LauncherPlaces places = createShortcut("/bin/true", link, "", {}, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(places.trusted, c.trusted);
    EXPECT_EQ(places.desktopEntry, launcherPath(link));
    EXPECT_EQ(places.menuEntry, menuEntryPath(link));
    // A failed mark still leaves both launchers written without error.
    EXPECT_EQ(places.desktopError + places.menuError, "");
    const std::vector<std::vector<std::string>> calls = env.gioCalls();
    if (c.gio == nullptr) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // Once, for the desktop's launcher only, each value one argument.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                         {"set", launcherPath(link).string(), "metadata::trusted", "true"}}));
  }
}

TEST(CreateShortcut, AGioThatDoesNotAnswerIsGivenUp) {
  DesktopEnv env;
  env.setGio("exec sleep 30");
  std::ofstream(env.desktop() / "Game.desktop") << "[Desktop Entry]\n";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(markLauncherTrusted(env.desktop() / "Game.desktop", std::chrono::milliseconds(200)), TrustMark::failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(env.gioCalls().size(), 1u);
}

TEST(CreateShortcut, ARemovedLauncherLeavesTheDesktopForTheTrashAndTheMenu) {
  DesktopEnv env;
  const auto link = env.desktop() / "Tocata Editor.lnk";
  ASSERT_TRUE(createShortcut("/bin/true", link, "", {}, {}).written());
  // The desktop's launcher goes to dataHome/Trash/files, and the menu entry is deleted. The second
  // call has nothing to act on.
  removeLauncher(link);
  EXPECT_FALSE(std::filesystem::exists(launcherPath(link)));
  EXPECT_FALSE(std::filesystem::exists(menuEntryPath(link)));
  EXPECT_TRUE(std::filesystem::exists(env.dataHome() / "Trash" / "files" / "tocata-Tocata Editor.desktop"));
  removeLauncher(link);  // nothing left to remove: harmless
}

// recycleFile returns 0 on success and nonzero for a missing path.
TEST(RecycleFile, MovesIntoTheTrashWithRestoreInformation) {
  DesktopEnv env;
  auto file = env.desktop() / "Tocata Editor 100%.desktop";
  std::ofstream(file) << "first";
  ASSERT_EQ(recycleFile(file), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  auto trash = env.dataHome() / "Trash";
  EXPECT_EQ(readText(trash / "files" / "Tocata Editor 100%.desktop"), "first");
  std::string info = readText(trash / "info" / "Tocata Editor 100%.desktop.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // The Path in the trashinfo is percent-encoded: a space becomes %20 and "%" becomes %25.
  EXPECT_NE(info.find("/Desktop/Tocata%20Editor%20100%25.desktop\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate=20"), std::string::npos) << info;

  // A second file of the same name does not replace the first in the trash.
  std::ofstream(file) << "second";
  ASSERT_EQ(recycleFile(file), 0);
  EXPECT_EQ(readText(trash / "files" / "Tocata Editor 100%.desktop"), "first");
  // A clash in the trash puts ".2" before the extension, so the first file is kept.
  EXPECT_EQ(readText(trash / "files" / "Tocata Editor 100%.2.desktop"), "second");
  EXPECT_TRUE(std::filesystem::exists(trash / "info" / "Tocata Editor 100%.2.desktop.trashinfo"));

  std::filesystem::create_directories(env.root() / "folder" / "inner");
  // A folder moves into the trash whole, with its contents.
  EXPECT_EQ(recycleFile(env.root() / "folder"), 0);
  EXPECT_TRUE(std::filesystem::exists(trash / "files" / "folder" / "inner"));

  EXPECT_NE(recycleFile(env.desktop() / "missing.desktop"), 0);
}

TEST(DesktopEntry, ExecQuotingFollowsTheDesktopEntryRules) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"100%", "100%%"},
      {"$x`y\"z\\", "\"\\$x\\`y\\\"z\\\\\""},
      {"a=b&c+d", "\"a=b&c+d\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteExecArgument(c.argument), c.quoted) << c.argument;
  // The string-value escape applies on top: one backslash in an argument is four in the file.
  DesktopEntry entry;
  entry.name = "n";
  entry.exec = {"a\\b"};
  EXPECT_NE(renderDesktopEntry(entry).find("Exec=\"a\\\\\\\\b\"\n"), std::string::npos) << renderDesktopEntry(entry);
}
