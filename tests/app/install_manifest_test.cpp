// The installation's manifest: its text keeps every entry as it was (names with tabs and line
// ends, binary content), anything that is not a whole manifest of this very folder is none, and
// only the places installations write to count, once links are resolved.
#include "app/install_manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/outside_places.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::app {
namespace {

// Builds one manifest that uses every field with awkward content: a tab in the folder name, a line
// end in an entry name, a zero byte inside earlier content, tabs in other records, store names
// with mixed case and a trailing backslash, and an unfinished step; the round trip and the
// cut-short cases start from it.
InstallManifest everyKind() {
  InstallManifest m;
  m.folder = "/home/u/arena\tplay";
  m.folderDevice = 2049;
  m.folderInode = 1234567;
  m.folderMade = true;
  m.entries["Platform.exe"] = {FolderEntry::Type::file, 2049, 11, std::string(64, 'a')};
  m.entries["Games"] = {FolderEntry::Type::folder, 2049, 12, ""};
  m.entries["line\nend"] = {FolderEntry::Type::link, 2049, 13, ""};
  OutsideRecord made;
  made.ours = std::string(64, 'b');
  m.outside[OutsideKey::ofFile("/home/u/Desktop/tocata-a\tb.desktop")] = made;
  OutsideRecord replaced = made;
  // The explicit length of 15 keeps the zero byte and the bytes after it; built from the literal
  // alone, the string would end at the zero.
  replaced.earlier = std::string("\x89PNG\r\n\x1a\n\0binary", 15);
  replaced.earlierBy = "/home/u/other";
  replaced.beforeInstallations = "before\tany";
  m.outside[OutsideKey::ofFile("/home/u/.local/share/icons/hicolor/48x48/apps/tocata-game-1.png")] = replaced;
  OutsideRecord removed;
  removed.earlierKept = false;
  // The same store value spelled in other case and without the trailing backslash compares equal,
  // as the check at the end of the next test shows.
  m.outside[OutsideKey::ofValue(system::Hive::classesRoot, "D9Oduvur\\Shell\\", "URL Protocol")] = removed;
  OutsideRecord given;
  given.ours = std::string(64, 'c');
  given.earlier = "other-editor.desktop;";
  m.outside[OutsideKey::ofDefault("x-scheme-handler/d9oduvur")] = given;
  m.outsideFolders = {"/home/u/.config/autostart"};
  m.storeKeys = {{system::Hive::classesRoot, "d9oduvur\\shell"}};
  m.sharedFiles = {"/home/u/.config/mimeapps.list"};
  // emplace gives unfinished a value, so its block has to be written and read back as well.
  m.unfinished.emplace();
  m.unfinished->externalStep = true;
  m.unfinished->folderBefore["old"] = {FolderEntry::Type::other, 1, 2, ""};
  m.unfinished->pointingBefore[OutsideKey::ofFile("/home/u/Desktop/tocata-platform.desktop")] = std::string(64, 'd');
  m.unfinished->missingBefore = {"/home/u/.config/autostart"};
  return m;
}

TEST(InstallManifest, ItsTextGivesBackEveryEntryAsWritten) {
  const InstallManifest m = everyKind();
  std::string problem;
  // problem takes the parser's reason, printed with the text itself if the parse fails.
  const auto back = parseManifest(manifestText(m), &problem);
  ASSERT_TRUE(back.has_value()) << problem << "\n" << manifestText(m);
  EXPECT_EQ(back->folder, m.folder);
  EXPECT_EQ(back->folderDevice, m.folderDevice);
  EXPECT_EQ(back->folderInode, m.folderInode);
  EXPECT_TRUE(back->folderMade);
  EXPECT_EQ(back->entries, m.entries);
  ASSERT_EQ(back->outside.size(), m.outside.size());
  // Records are looked up by key and compared field by field, so a mismatch names its key through
  // describe().
  for (const auto& [key, record] : m.outside) {
    const auto it = back->outside.find(key);
    ASSERT_NE(it, back->outside.end()) << key.describe();
    EXPECT_EQ(it->second.ours, record.ours) << key.describe();
    EXPECT_EQ(it->second.earlier, record.earlier) << key.describe();
    EXPECT_EQ(it->second.earlierKept, record.earlierKept) << key.describe();
    EXPECT_EQ(it->second.earlierBy, record.earlierBy) << key.describe();
    EXPECT_EQ(it->second.beforeInstallations, record.beforeInstallations) << key.describe();
  }
  EXPECT_EQ(back->outsideFolders, m.outsideFolders);
  EXPECT_EQ(back->storeKeys, m.storeKeys);
  EXPECT_EQ(back->sharedFiles, m.sharedFiles);
  ASSERT_TRUE(back->unfinished.has_value());
  EXPECT_TRUE(back->unfinished->externalStep);
  EXPECT_EQ(back->unfinished->folderBefore, m.unfinished->folderBefore);
  EXPECT_EQ(back->unfinished->pointingBefore, m.unfinished->pointingBefore);
  EXPECT_EQ(back->unfinished->missingBefore, m.unfinished->missingBefore);
  // Store names ignore case, as the store does.
  EXPECT_EQ(OutsideKey::ofValue(system::Hive::classesRoot, "D9ODUVUR\\shell", "url protocol"),
            OutsideKey::ofValue(system::Hive::classesRoot, "d9oduvur\\Shell\\", "URL Protocol"));
}

TEST(InstallManifest, WhatIsNotAWholeManifestIsNone) {
  // whole is the full text of everyKind, which the cases cut before the end line or extend after
  // it.
  const std::string whole = manifestText(everyKind());
  // head plus "end\n" is the smallest accepted text: the format 2 header and one folder line with
  // path, two numbers and "made".
  const std::string head = "tocata-installer manifest 2\nfolder\t/home/u/arenaplay\t1\t2\tmade\n";
  const std::string digest(64, 'e');
  // A record: what it holds now, what was there before, whose that was, what was there first.
  const std::string fine = "\t" + digest + "\t-\t\t-\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one line planted", "tocata-installer manifest 2"},
      {"the earlier format", "tocata-installer manifest 1\nfile\t/home/u/.local/share/applications/firefox.desktop\n"},
      {"cut short: no end line", whole.substr(0, whole.rfind("end\n"))},
      {"cut short: the end line without its line end", whole.substr(0, whole.size() - 1)},
      {"a line after the end", whole + "dir\t/home/u/x\n"},
      {"no folder", "tocata-installer manifest 2\nend\n"},
      {"two folders", head + "folder\t/home/u/other\t1\t3\tfound\nend\n"},
      {"an unknown kind", head + "delete\t/home/u/Documents\nend\n"},
      {"a relative path", head + "file\tDesktop/tocata-x.desktop" + fine + "end\n"},
      {"a path that climbs", head + "file\t/home/u/Desktop/../Documents/letter.desktop" + fine + "end\n"},
      {"a digest that is not one", head + "file\t/home/u/Desktop/tocata-x.desktop\tabc\t-\t\t-\nend\n"},
      {"a record with a field too few", head + "file\t/home/u/Desktop/tocata-x.desktop\t" + digest + "\t-\t\nend\n"},
      {"an entry name with a slash", head + "entry\tGames/q9\td\t1\t2\t-\nend\n"},
      {"an entry that climbs", head + "entry\t..\td\t1\t2\t-\nend\n"},
      {"a file entry without its digest", head + "entry\tPlatform.exe\tf\t1\t2\t-\nend\n"},
      {"a default given back with a line end in it",
       head + "default\tx-scheme-handler/http\t" + digest + "\t=" + "660a5b4164646564204173736f63696174696f6e735d" +
           "\t\t-\nend\n"},
      {"a default given back at last with a line end in it",
       head + "default\tx-scheme-handler/http\t" + digest + "\t-\t/home/u/other\t=" +
           "660a5b4164646564204173736f63696174696f6e735d" + "\nend\n"},
      {"a default for a type with a line end", head + "default\tx\\n[Added Associations]" + fine + "end\n"},
      {"a store value of an unknown hive", head + "value\tHKEY_EVERYWHERE\tk\tn" + fine + "end\n"},
      {"a record listed twice",
       head + "dir\t/home/u/.config/autostart\ndir\t/home/u/.config/autostart\nend\n"},
  };
  // Every case must be refused with a non-empty reason, whether the fault is in the header, the
  // framing, a path, a digest, a hive or a duplicate.
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(parseManifest(c.text, &problem).has_value()) << c.what;
    EXPECT_NE(problem, "") << c.what;
  }
  // These texts share the head and tail used above and do parse, so each refusal comes from its
  // one altered part; HKEY_CURRENT_USER is accepted where HKEY_EVERYWHERE is not.
  EXPECT_TRUE(parseManifest(head + "end\n").has_value());
  EXPECT_TRUE(parseManifest(head + "file\t/home/u/Desktop/tocata-x.desktop" + fine + "default\tx-scheme-handler/http" +
                            fine + "value\tHKEY_CURRENT_USER\tk\tn" + fine + "end\n")
                  .has_value());
}

TEST(InstallManifest, AManifestBelongsToTheFolderItWasWrittenFor) {
  test::ScratchDir scratch;
  const fs::path mine = scratch / "arenaplay";
  const fs::path other = scratch / "other";
  fs::create_directories(mine);
  fs::create_directories(other);
  // A fresh manifest is written into mine and must read back from there before the other checks
  // mean anything.
  auto manifest = freshManifest(mine, false);
  ASSERT_TRUE(manifest.has_value());
  std::string error;
  ASSERT_TRUE(writeInstallManifest(mine, *manifest, error)) << error;
  EXPECT_TRUE(readInstallManifest(mine).has_value());
  // Reached through a link to the folder, it is still the folder's.
  fs::create_directory_symlink(mine, scratch / "via-link");
  // Reading through a directory link succeeds, so the folder check does not go by the path text
  // alone.
  EXPECT_TRUE(readInstallManifest(scratch / "via-link").has_value());

  // A copy in another folder is not that folder's; nor is a link at the manifest's name.
  fs::copy_file(mine / kManifestName, other / kManifestName);
  std::string why;
  // A byte-for-byte copy of a valid manifest is refused in other, with a reason saying it belongs
  // to another folder.
  EXPECT_FALSE(readInstallManifest(other, &why).has_value());
  EXPECT_NE(why.find("belongs to another folder"), std::string::npos) << why;
  fs::remove(other / kManifestName);
  // A link at the manifest's name is refused even though it leads to mine's own valid manifest.
  fs::create_symlink(mine / kManifestName, other / kManifestName);
  EXPECT_FALSE(readInstallManifest(other).has_value());
}

TEST(InstallManifest, OnlyThePlacesInstallationsWriteToCountOnceLinksAreResolved) {
  test::ScratchDir scratch;
  const fs::path home = scratch / "home";
  // The places depend on these variables, so they are set before OutsidePlaces::current() is read;
  // they stay set for the rest of the test process.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
  // With TOCATA_STORE_ROOT unset, the store file expected below sits under the data home, in
  // tocata/registry.
  unsetenv("TOCATA_STORE_ROOT");
  // A size folder of the icon theme that is a link to the user's documents, and a launcher
  // that is a link to a letter.
  fs::create_directories(home / "Documents");
  fs::create_directories(home / ".local/share/icons/hicolor/48x48");
  // The 48x48 apps folder is a link into Documents, so neither the link nor anything reached
  // through it counts.
  fs::create_directory_symlink(home / "Documents", home / ".local/share/icons/hicolor/48x48/apps");
  fs::create_directories(home / "Desktop");
  std::ofstream(home / "Documents/letter.txt") << "dear\n";
  // The name fits the pattern of launchers, but the file is a link to the letter.
  fs::create_symlink(home / "Documents/letter.txt", home / "Desktop/tocata-link.desktop");
  // Files count only with a "tocata-" name directly in a place installations write (desktop, menu,
  // autostart, an icon size's apps folder), or as the store's file or the shared mimeapps.list;
  // folders count when they are such places or lie on the way to one, even if missing; subfolders,
  // "..", links, other names, the home itself, system paths and relative paths count as neither.
  const struct {
    fs::path path;
    bool file, folder;
  } cases[] = {
      {home / "Desktop/tocata-Demo.desktop", true, false},
      {home / ".local/share/applications/tocata-Demo.desktop", true, false},
      {home / ".config/autostart/tocata-platform.desktop", true, false},
      {home / ".local/share/icons/hicolor/32x32/apps/tocata-game-1.png", true, false},
      {home / ".local/share/tocata/registry/HKEY_CLASSES_ROOT.json", true, false},
      {home / ".config/mimeapps.list", true, false},
      {home / ".local/share", false, true},  // on the way to the menu's folder
      {home / ".local/share/icons/hicolor/32x32/apps", false, true},
      {home / "Desktop/notes.txt", false, false},
      {home / "Desktop/sub/Demo.desktop", false, false},
      {home / "Desktop/../x.desktop", false, false},
      {home / ".local/share/icons/hicolor/48x48/apps/letter.txt", false, false},  // the documents, through a link
      {home / ".local/share/icons/hicolor/48x48/apps", false, false},
      {home / "Desktop/tocata-link.desktop", false, false},  // a link, whatever it leads to
      {home / "Documents", false, false},
      {home / ".config/other.conf", false, false},
      {home, false, false},
      {"/etc/passwd", false, false},
      {"/", false, false},
      {"Desktop/Demo.desktop", false, false},
  };
  // Read after the variables are set; each path is asked both ways, and no case counts as both a
  // file and a folder.
  const OutsidePlaces places = OutsidePlaces::current();
  for (const auto& c : cases) {
    EXPECT_EQ(places.holdsFile(c.path), c.file) << c.path;
    EXPECT_EQ(places.holdsFolder(c.path), c.folder) << c.path;
  }
}

TEST(InstallManifest, AnEntryPointsIntoAFolderWhenItNamesAPathInIt) {
  const struct {
    std::string content;
    bool into;
  } cases[] = {
      {"Exec=/games/arenaplay/Platform.exe %u\n", true},
      {"Exec=\"/games/arenaplay/Games/q9/2.0/game/Editor.exe\"\n", true},
      {"/games/arenaplay", true},
      {"Exec=/games/arenaplay2/Platform.exe\n", false},
      {"Exec=/other/games/arenaplay/Platform.exe\n", false},
      {"Exec=firefox %u\n", false},
  };
  // "/games/arenaplay" counts when followed by "/", a quote or the end of the text, but not inside
  // "/games/arenaplay2" nor after "/other"; a command with no path into the folder does not count.
  for (const auto& c : cases) EXPECT_EQ(pointsInto(c.content, "/games/arenaplay"), c.into) << c.content;
}

}  // namespace
}  // namespace tocata::app
