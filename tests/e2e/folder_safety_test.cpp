// Which folders the unattended install and the uninstall accept, and where the downloads go: a
// folder of the user's (the home, a base folder of the desktop, a folder of their own files) is
// never an installation folder, and no download ever lands on, takes over or deletes a file of
// the user's. Every case compares the user's files byte for byte before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "support/user_home.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// A user's home with files of their own.
struct Home : UserHome {
  Home() {
    for (const char* folder : {".local/share/Trash/files", "Documents"}) fs::create_directories(home / folder);
    write(home / "Documents" / "letter.txt", "mine\n");
    write(home / "Desktop" / "notes.txt", "mine too\n");
    write(home / ".local" / "share" / "Trash" / "files" / "old.txt", "thrown away\n");
  }
  // The whole scratch folder: the home, and the links and folders beside it.
  std::map<std::string, std::string> contents() const { return treeContents(scratch.path()); }
};

TEST(FolderSafety, FoldersOfTheUsersOwnAreRefusedAndLeftAsTheyWere) {
  MirrorServer mirror;
  Home home;
  fs::create_symlink(home.home, home.scratch / "link-to-home");
  // A manifest planted in the home does not make it an installation.
  Home::write(home.home / ".tocata-manifest", "tocata-installer manifest 1");
  struct Case {
    fs::path dir;
    const char* said;
    bool install;  // also refused for an installation (the root is given its own folder there)
    const char* uninstallSaid = nullptr;  // when the uninstall says otherwise
  };
  const Case cases[] = {
      {home.home, "is the home folder", true},
      {home.scratch / "link-to-home", "is the home folder", true},
      {home.scratch.path(), "holds the home folder", true},
      {"/", "the root folder", false},
      {home.home / ".local" / "share", "is the data folder", true},
      {home.home / ".config", "is the settings folder", true},
      {home.home / ".cache", "is the cache folder", true},
      {home.home / "Desktop", "is the desktop folder", true},
      {home.home / ".local" / "share" / "Trash", "is in the trash", true},
      {home.home / ".local" / "share" / "Trash" / "files" / "arenaplay", "is in the trash", true},
      {home.home / "Documents", "already holds files of its own", true, "holds no installation made by this installer"},
  };
  const auto before = home.contents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir.string());
    if (c.install) {
      const auto r = runProgram(installerPath(), silentInstallArguments(c.dir, {"--no-launch"}), home.environment(mirror));
      EXPECT_EQ(r.exitCode, 4) << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    for (const bool purge : {false, true}) {
      std::vector<std::string> arguments{"--uninstall", "--dir", c.dir.string()};
      if (purge) arguments.push_back("--purge");
      const auto r = runProgram(installerPath(), arguments, home.environment(mirror));
      EXPECT_EQ(r.exitCode, 4) << r.err;
      EXPECT_NE(r.err.find(c.uninstallSaid ? c.uninstallSaid : c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("--purge"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(mirror.requests("/files/"), 0);
  EXPECT_EQ(home.contents(), before);
}

TEST(FolderSafety, DownloadsNeverTakeOverTheUsersFiles) {
  MirrorServer mirror;
  const std::string setup = mirror.info()["setupName"];
  const std::string game = mirror.info()["gameName"];

  {
    SCOPED_TRACE("files named like the downloads beside the installation folder");
    Home home;
    const fs::path games = home.home / "games";
    fs::create_directories(games);
    for (const std::string& name : {setup, setup + ".cfg", game, game + ".aria2", game + ".tocata-download"}) {
      Home::write(games / name, "the user's " + name + "\n");
    }
    const auto before = home.contents();
    const auto r = runProgram(installerPath(), silentInstallArguments(games / "arenaplay", {"--no-launch"}),
                              home.environment(mirror));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(games / "arenaplay" / "Platform.exe"));
    for (const auto& [path, content] : before) {
      if (path.rfind("home/games/", 0) == 0) {
        EXPECT_EQ(readFile(home.scratch / path), content) << path;
      }
    }
  }

  const int requested = mirror.requests("/files/");
  struct Case {
    const char* what;
    bool marked;                     // the downloads folder holds the installer's marker
    std::vector<std::string> files;  // the user's files in it
  };
  const Case cases[] = {
      {"a downloads folder the installer did not make", false, {"letter.txt"}},
      {"a download's name in the installer's folder, without its record", true, {game}},
      {"an engine's record without the installer's", true, {setup + ".cfg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    const fs::path dir = home.home / "arenaplay";
    fs::create_directories(dir / ".tocata-downloads");
    if (c.marked) Home::write(dir / ".tocata-downloads" / ".tocata-staging", "");
    for (const auto& name : c.files) Home::write(dir / ".tocata-downloads" / name, "the user's " + name + "\n");
    const auto before = home.contents();
    const auto r = runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), home.environment(mirror));
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("not put there by this installer"), std::string::npos) << r.err;
    EXPECT_EQ(home.contents(), before);
  }
  EXPECT_EQ(mirror.requests("/files/"), requested) << "a refused installation downloaded";
}

}  // namespace
}  // namespace tocata::test
