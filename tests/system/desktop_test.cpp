#include <gtest/gtest.h>

#include "desktop_env.h"
#include "system/create_shortcut.h"
#include "system/desktop_entry.h"
#include "system/recycle_file.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;

TEST(CreateShortcut, AnyTargetArgumentAndNameRoundTripThroughTheLauncher) {
  DesktopEnv env;
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> arguments;
  };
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
    ASSERT_TRUE(createShortcut(c.target, link, "a \"comment\"\\", c.arguments, "/icons/x.ico")) << c.name;
    auto file = env.desktop() / (c.name + ".desktop");
    EXPECT_EQ(launcherPath(link), file);
    ASSERT_TRUE(std::filesystem::exists(file)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(link));
    EXPECT_EQ(tocata::test::validateDesktopFile(file), "") << c.name << "\n" << readText(file);
    std::vector<std::string> argv{c.target};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(tocata::test::execArgv(file), argv) << readText(file);
    EXPECT_EQ(tocata::test::desktopKey(file, "Name"), c.name);
    EXPECT_EQ(tocata::test::desktopKey(file, "Comment"), "a \"comment\"\\");
    EXPECT_EQ(tocata::test::desktopKey(file, "Icon"), "/icons/x.ico");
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
  const Case cases[] = {
      {"", env.desktop() / "a.lnk"},
      {"/bin/true", ""},
      {"/bin/true", env.desktop() / "a:b?c.lnk"},
      {"/bin/true", env.desktop() / "a*b|c<d>.lnk"},
      {"/bin/true", env.desktop() / "a\\b.lnk"},
      {"/bin/true", env.desktop() / ".lnk"},
      {"/bin/true", env.desktop() / "missing-folder" / "a.lnk"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(createShortcut(c.target, c.link, "", {}, {})) << c.link;
  }
  EXPECT_TRUE(std::filesystem::is_empty(env.desktop()));
}

TEST(CreateShortcut, ReplacesAnExistingLauncherAndTheDesktopIsTheUsers) {
  DesktopEnv env;
  EXPECT_EQ(allUsersDesktop(), env.desktop());
  auto link = env.desktop() / "Game.lnk";
  ASSERT_TRUE(createShortcut("/bin/old", link, "", {}, {}));
  ASSERT_TRUE(createShortcut("/bin/new", link, "", {}, {}));
  EXPECT_EQ(tocata::test::execArgv(launcherPath(link)), std::vector<std::string>{"/bin/new"});
  EXPECT_EQ(readText(launcherPath(link)).find("Comment="), std::string::npos) << "no empty keys";
  EXPECT_EQ(readText(launcherPath(link)).find("Icon="), std::string::npos);
}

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
  EXPECT_NE(info.find("/Desktop/Tocata%20Editor%20100%25.desktop\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate=20"), std::string::npos) << info;

  // A second file of the same name does not replace the first in the trash.
  std::ofstream(file) << "second";
  ASSERT_EQ(recycleFile(file), 0);
  EXPECT_EQ(readText(trash / "files" / "Tocata Editor 100%.desktop"), "first");
  EXPECT_EQ(readText(trash / "files" / "Tocata Editor 100%.2.desktop"), "second");
  EXPECT_TRUE(std::filesystem::exists(trash / "info" / "Tocata Editor 100%.2.desktop.trashinfo"));

  std::filesystem::create_directories(env.root() / "folder" / "inner");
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
