// Moving to the trash where the home's trash is on another file system, or cannot be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "desktop_env.h"
#include "system/recycle_file.h"
#include "tmpfs_mount.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;

// An entry on another file system than the home's trash goes to the trash on its own file
// system by the freedesktop rules, renamed, never copied: a copy of a large folder takes long
// and needs room twice, and one killed half way leaves two copies. When no trash there can be
// used the entry stays and the caller is told.
TEST(RecycleFile, OnAnotherFileSystemTheEntryGoesToThatFileSystemsTrash) {
  namespace fs = std::filesystem;
  DesktopEnv env;
  tocata::test::TmpfsMount other(env.root() / "other");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a second file system here: " << other.why();
  const std::string uid = std::to_string(::geteuid());
  const auto everything = fs::perms::all | fs::perms::sticky_bit;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* trash;  // below the file system's top; nullptr: no trash there can be used
  };
  const Case cases[] = {
      {"none there yet: the user's own is made", [] {}, ".Trash-"},
      {"the administrator's shared trash, sticky",
       [&] {
         fs::create_directory(other / ".Trash");
         fs::permissions(other / ".Trash", everything);
       },
       ".Trash/"},
      {"a shared trash without the sticky bit is passed over",
       [&] {
         fs::create_directory(other / ".Trash");
         fs::permissions(other / ".Trash", fs::perms::all);
       },
       ".Trash-"},
      {"a shared trash that is a link is passed over",
       [&] {
         fs::create_directory(other / "elsewhere");
         fs::permissions(other / "elsewhere", everything);
         fs::create_directory_symlink(other / "elsewhere", other / ".Trash");
       },
       ".Trash-"},
      {"the user's own trash is a file", [&] { std::ofstream(other / (".Trash-" + uid)) << "x"; }, nullptr},
      {"the user's own trash is a link",
       [&] {
         fs::create_directory(other / "elsewhere");
         fs::create_directory_symlink(other / "elsewhere", other / (".Trash-" + uid));
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(other.path())) fs::remove_all(entry.path());
    fs::remove_all(env.dataHome() / "Trash");
    fs::create_directories(other / "games" / "arenaplay" / "inner");
    std::ofstream(other / "games" / "arenaplay" / "inner" / "file.txt") << "content";
    c.arrange();

    std::string problem;
    const int result = recycleFile(other / "games" / "arenaplay", problem);
    EXPECT_FALSE(fs::exists(env.dataHome() / "Trash" / "files" / "arenaplay")) << "copied into the home's trash";
    if (c.trash != nullptr) {
      ASSERT_EQ(result, 0);
      const fs::path trash = other / (std::string(c.trash) + uid);
      EXPECT_EQ(readText(trash / "files" / "arenaplay" / "inner" / "file.txt"), "content");
      EXPECT_FALSE(fs::exists(other / "games" / "arenaplay"));
      // Its path is told from the file system's top, where the trash is.
      EXPECT_NE(readText(trash / "info" / "arenaplay.trashinfo").find("\nPath=games/arenaplay\n"), std::string::npos)
          << readText(trash / "info" / "arenaplay.trashinfo");
    } else {
      EXPECT_EQ(result, EXDEV);
      EXPECT_NE(problem.find("the trash cannot take it: it is on another file system"), std::string::npos) << problem;
      EXPECT_NE(problem.find(other.path().string()), std::string::npos) << problem;
      EXPECT_EQ(readText(other / "games" / "arenaplay" / "inner" / "file.txt"), "content") << "the entry stays";
    }
  }
}

// A read-only home: the trash's folders cannot be made, and that is what is reported, with
// the system's own reason, not what a later step would meet ("No such file or directory").
TEST(RecycleFile, ATrashThatCannotBeMadeGivesTheRealCause) {
  namespace fs = std::filesystem;
  DesktopEnv env;
  tocata::test::TmpfsMount home(env.root() / "home");
  if (!home.mounted()) GTEST_SKIP() << "cannot mount a file system here: " << home.why();
  fs::create_directories(home / "share");
  std::ofstream(home / "item.txt") << "keep";
  ASSERT_TRUE(home.makeReadOnly()) << home.why();
  ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);  // DesktopEnv puts it back
  std::string problem;
  EXPECT_EQ(recycleFile(home / "item.txt", problem), EROFS);
  EXPECT_EQ(problem, "cannot make the trash folder " + (home / "share" / "Trash" / "files").string() +
                         ": Read-only file system");
  EXPECT_EQ(readText(home / "item.txt"), "keep");
}
