// The installation's manifest: its text keeps every name as it was (tabs, line ends and
// backslashes included), and only the places installations write to count as watched.
#include "app/install_manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::app {
namespace {

TEST(InstallManifest, ItsTextGivesBackEveryEntryAsWritten) {
  InstallManifest manifest;
  manifest.files = {"/home/u/Desktop/a\tb.desktop", "/home/u/Desktop/line\nend\\x.desktop", "/home/u/Desktop/游戏.desktop"};
  manifest.sharedFiles = {"/home/u/.config/mimeapps.list"};
  manifest.folders = {"/home/u/.config/autostart"};
  manifest.storeValues = {{system::Hive::classesRoot, "d9oduvur\\shell", ""}, {system::Hive::currentUser, "k", "url protocol"}};
  manifest.storeKeys = {{system::Hive::classesRoot, "d9oduvur\\shell"}};
  manifest.defaults = {{"x-scheme-handler/d9oduvur", {"tocata-d9oduvur-handler.desktop;", ""}}};
  const auto back = parseManifest(manifestText("/home/u/arenaplay", manifest));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->files, manifest.files);
  EXPECT_EQ(back->sharedFiles, manifest.sharedFiles);
  EXPECT_EQ(back->folders, manifest.folders);
  EXPECT_EQ(back->storeValues, manifest.storeValues);
  EXPECT_EQ(back->storeKeys, manifest.storeKeys);
  EXPECT_EQ(back->defaults, manifest.defaults);
  EXPECT_FALSE(parseManifest("file\t/home/u/Desktop/a.desktop\n").has_value());
}

TEST(InstallManifest, OnlyThePlacesInstallationsWriteToAreWatched) {
  test::ScratchDir scratch;
  const fs::path home = scratch / "home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
  unsetenv("TOCATA_STORE_ROOT");
  const struct {
    fs::path path;
    bool watched;
  } cases[] = {
      {home / "Desktop/Demo.desktop", true},
      {home / ".local/share/applications/Demo.desktop", true},
      {home / ".config/autostart/tocata-platform.desktop", true},
      {home / ".local/share/icons/hicolor/32x32/apps/tocata-game-1.png", true},
      {home / ".local/share/tocata/registry/HKEY_CLASSES_ROOT.json", true},
      {home / ".config/mimeapps.list", true},
      {home / ".local/share", true},  // on the way to the menu's folder
      {home / "Desktop/notes.txt", false},
      {home / "Desktop/sub/Demo.desktop", false},
      {home / "Desktop/../x.desktop", false},
      {home / "Documents", false},
      {home / ".config/other.conf", false},
      {home, false},
      {"/etc/passwd", false},
      {"Desktop/Demo.desktop", false},
  };
  const OutsidePlaces places = OutsidePlaces::current();
  for (const auto& c : cases) EXPECT_EQ(places.watches(c.path), c.watched) << c.path;
}

}  // namespace
}  // namespace tocata::app
