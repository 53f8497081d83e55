// Shell links on Windows, written and read back through the shell's own link object (under
// Wine, the test prefix's desktop and start menu of all users), and the Recycle Bin.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "system/create_shortcut.h"
#include "system/icon_theme.h"
#include "system/outside_writes.h"
#include "system/recycle_file.h"
#include "system/windows/shell_link.h"
#include "system/windows/shell_support.h"

using namespace tocata::system;
namespace fs = std::filesystem;

namespace {

// The arguments a program started from the link reads, as its start-up code splits them.
std::vector<std::string> argumentsOf(const std::string& commandLineTail) {
  // A program name is put in front because CommandLineToArgvW reads the first word by other
  // quoting rules; the loop starts at 1 so that word is not among the returned arguments.
  const std::wstring line = L"program.exe " + windows::wide(commandLineTail);
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(windows::narrow(split[i]));
  ::LocalFree(split);
  return arguments;
}

// Reads the file as raw bytes, with no newline translation, so the result can be compared byte for
// byte with an announced change.
std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A link as a user makes it: no mark.
void writeUsersLink(const fs::path& path, const fs::path& target) {
  // Declared before the COM objects, so it is destroyed after them, once both Release calls have
  // run.
  windows::ComApartment com;
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
  link->SetPath(target.c_str());
  // The description is set as given, not through windows::markedDescription as the installer's
  // links store it, so nothing marks this link as the installer's.
  link->SetDescription(L"my own");
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  // TRUE tells IPersistFile::Save that the file at path becomes the link object's current file.
  ASSERT_TRUE(SUCCEEDED(file->Save(path.c_str(), TRUE)));
  file->Release();
  link->Release();
}

// Keeps every announced change in call order, so tests can check both how many changes there were
// and which file came first.
struct Recorder : OutsideChangeObserver {
  std::vector<OutsideChange> changes;
  void aboutToChange(const OutsideChange& change) override { changes.push_back(change); }
};

class WindowsShortcut : public testing::Test {
 protected:
  void SetUp() override {
    // Every test puts links on the all-users desktop, so a setup without one stops here instead of
    // failing inside each test.
    ASSERT_FALSE(allUsersDesktop().empty());
    root_ = fs::temp_directory_path() / L"tocata shortcut test";
    // A fixed folder under the temp directory is cleared first, so files from an earlier aborted
    // run cannot change the results.
    fs::remove_all(root_);
    fs::create_directories(root_ / L"Tocata Platform");
    target_ = root_ / L"Tocata Platform" / L"Platform.exe";
    // The target only has to exist as a file with an executable's name; its two bytes are never
    // run.
    std::ofstream(target_) << "MZ";
    // Links left on the shared desktop or start menu would make createShortcut find something
    // already standing at the name.
    clean();
  }
  void TearDown() override {
    clean();
    fs::remove_all(root_);
  }
  // The error_code overload of remove turns a missing file into no error, so clean can run before
  // any link exists.
  void clean() {
    std::error_code ec;
    for (const char* name : kNames) {
      const fs::path link = allUsersDesktop() / windows::pathOf(std::string(name) + ".lnk");
      fs::remove(launcherPath(link), ec);
      fs::remove(menuEntryPath(link), ec);
    }
  }
  // The only link names clean removes; a test that used another name would leave its links on the
  // desktop and in the start menu.
  static constexpr const char* kNames[] = {"Demo Valley", "\xE6\xB8\xB8\xE6\x88\x8F", "Mine"};
  fs::path root_;
  fs::path target_;
};

}  // namespace

TEST_F(WindowsShortcut, LinksOnTheDesktopAndInTheStartMenuStartTheProgramWithEachArgument) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* description;
  };
  // One name is written three times, so later cases write over the installer's own earlier link;
  // the arguments hold empty strings, spaces, trailing backslashes, quotes and percent signs, all
  // of which must survive being quoted into one command-line string.
  const Case cases[] = {
      {"Demo Valley", {}, ""},
      {"Demo Valley", {"arenaplay://viewmap?Z2FtZXR5cGU9ZG90YQ==", "--customgame=190139"}, "a \"tip\""},
      {"\xE6\xB8\xB8\xE6\x88\x8F", {"two words", "", "tail\\", "q\"uote", "C:\\a b\\"}, "\xE6\xB8\xB8"},
      {"Demo Valley", {"%1", "a\\\\\"b"}, "second write replaces the first"},
  };
  for (const auto& c : cases) {
    const fs::path link = allUsersDesktop() / windows::pathOf(std::string(c.name) + ".lnk");
    const LauncherPlaces places = createShortcut(target_, link, c.description, c.arguments, "");
    ASSERT_FALSE(places.refused) << c.name;
    EXPECT_EQ(places.desktopEntry, link) << describeLauncherPlaces(places);
    EXPECT_EQ(places.menuEntry, menuEntryPath(link)) << describeLauncherPlaces(places);
    // The start menu link sits directly in the common Programs folder, not in a subfolder of it.
    EXPECT_EQ(places.menuEntry.parent_path(), windows::knownFolder(FOLDERID_CommonPrograms));
    for (const fs::path& written : {places.desktopEntry, places.menuEntry}) {
      const auto read = windows::readLink(written);
      ASSERT_TRUE(read.has_value()) << windows::pathText(written);
      EXPECT_EQ(read->target, target_) << c.name;
      // Compared after splitting, not as text, because several quotings of one argument list split
      // to the same arguments.
      EXPECT_EQ(argumentsOf(read->arguments), c.arguments) << c.name << ": " << read->arguments;
      EXPECT_EQ(read->workingFolder, target_.parent_path()) << c.name;
      EXPECT_EQ(read->description, windows::markedDescription(c.description)) << c.name;
      // Both written links must read back as the installer's own, which the removal test relies
      // on.
      EXPECT_EQ(windows::linkOwner(written), windows::LinkOwner::installer) << c.name;
    }
  }
}

TEST_F(WindowsShortcut, TheLinkShowsTheInstalledIconFile) {
  // The place where the theme icon would be installed; the test writes a file there itself so the
  // lookup finds it.
  const fs::path icon = themeIconFile("tocata-test-icon", 0);
  ASSERT_FALSE(icon.empty());
  fs::create_directories(icon.parent_path());
  std::ofstream(icon, std::ios::binary) << std::string("\0\0\1\0", 4);
  const fs::path link = allUsersDesktop() / L"Mine.lnk";

  auto read = windows::readLink(createShortcut(target_, link, "", {}, "tocata-test-icon").desktopEntry);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->icon, icon);
  EXPECT_EQ(read->iconIndex, 0);
  // Removed so that no file under the test's icon name stays in the theme folder.
  fs::remove(icon);

  // An icon that was never installed leaves the program's own.
  read = windows::readLink(createShortcut(target_, link, "", {}, "tocata-never-installed").desktopEntry);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->icon.empty()) << windows::pathText(read->icon);
}

// A link the user made at the same name, or any other file there, is never replaced or removed.
TEST_F(WindowsShortcut, WhatTheUserPutAtTheNameStays) {
  const fs::path link = allUsersDesktop() / L"Mine.lnk";
  struct Case {
    const char* what;
    void (*make)(const fs::path& at, const fs::path& target);
  };
  const Case cases[] = {
      {"the user's own link", [](const fs::path& at, const fs::path& target) { writeUsersLink(at, target); }},
      {"a file that is no link", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "notes"; }},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directories(at); }},
  };
  for (const auto& c : cases) {
    clean();
    // remove_all, because one case leaves a folder at the name, and remove fails on a folder that
    // is not empty.
    fs::remove_all(link);
    c.make(link, target_);
    // Only a regular file has bytes to compare; for the folder case before stays empty and the
    // byte checks are skipped.
    const std::string before = fs::is_regular_file(link) ? bytesOf(link) : std::string();

    const LauncherPlaces places = createShortcut(target_, link, "", {"x"}, "");
    EXPECT_TRUE(places.desktopEntry.empty()) << c.what;
    EXPECT_NE(places.desktopError.find("did not write"), std::string::npos) << c.what << ": " << places.desktopError;
    // The refusal is per place: the desktop name is taken, but the start menu's place was free, so
    // it still gets the installer's link.
    EXPECT_EQ(places.menuEntry, menuEntryPath(link)) << c.what << ": the start menu's place was free";
    if (!before.empty()) {
      EXPECT_EQ(bytesOf(link), before) << c.what;
    }

    // removeLauncher must delete the installer's start menu link while keeping whatever the user
    // put at the desktop name.
    removeLauncher(link);
    EXPECT_TRUE(fs::exists(link)) << c.what << ": removed";
    if (!before.empty()) {
      EXPECT_EQ(bytesOf(link), before) << c.what;
    }
    EXPECT_FALSE(fs::exists(menuEntryPath(link))) << c.what << ": the installer's own menu link stays";
    fs::remove_all(link);
  }
}

TEST_F(WindowsShortcut, RemovingTakesTheInstallersLinksAway) {
  const fs::path link = allUsersDesktop() / L"Demo Valley.lnk";
  const LauncherPlaces places = createShortcut(target_, link, "", {}, "");
  ASSERT_TRUE(fs::exists(places.desktopEntry));
  ASSERT_TRUE(fs::exists(places.menuEntry));
  Recorder recorder;
  {
    // The block ends the watch before the recorded changes are read.
    WatchedOutsideChanges watch(recorder);
    removeLauncher(link);
  }
  EXPECT_FALSE(fs::exists(places.desktopEntry));
  EXPECT_FALSE(fs::exists(places.menuEntry));
  // One change for each removed link, desktop first; a removal is announced with no content.
  ASSERT_EQ(recorder.changes.size(), 2u);
  EXPECT_EQ(recorder.changes[0].file, places.desktopEntry);
  EXPECT_EQ(recorder.changes[0].content, std::nullopt);
}

// Each link's write is announced first, with the very bytes that then stand at its name.
TEST_F(WindowsShortcut, WritesAreAnnouncedWithTheLinksBytes) {
  const fs::path link = allUsersDesktop() / L"Demo Valley.lnk";
  Recorder recorder;
  LauncherPlaces places;
  {
    WatchedOutsideChanges watch(recorder);
    places = createShortcut(target_, link, "", {"a"}, "");
  }
  ASSERT_EQ(recorder.changes.size(), 2u);
  EXPECT_EQ(recorder.changes[0].file, places.desktopEntry);
  // Each announcement holds exactly the bytes found in the file afterwards, desktop first and
  // start menu second.
  EXPECT_EQ(recorder.changes[0].content, bytesOf(places.desktopEntry));
  EXPECT_EQ(recorder.changes[1].file, places.menuEntry);
  EXPECT_EQ(recorder.changes[1].content, bytesOf(places.menuEntry));
  // Any entry on the desktop without the .lnk extension would be a leftover of the write.
  for (const auto& entry : fs::directory_iterator(allUsersDesktop())) {
    EXPECT_EQ(entry.path().extension(), L".lnk") << "nothing of the writing is left: " << windows::pathText(entry.path());
  }
}

TEST_F(WindowsShortcut, NamesAndPlacesThatCannotHoldALinkAreRefused) {
  const fs::path desktop = allUsersDesktop();
  // An empty stem, a control character, * and ? cannot form a Windows file name; the last path's
  // folder does not exist.
  const fs::path refused[] = {
      desktop / L".lnk", desktop / L"a\x01" L"b.lnk", desktop / L"a*b.lnk", desktop / L"a?b.lnk",
      root_ / L"no such folder" / L"Demo Valley.lnk",
  };
  for (const auto& link : refused) {
    const LauncherPlaces places = createShortcut(target_, link, "", {}, "");
    EXPECT_TRUE(places.refused) << windows::pathText(link);
    EXPECT_FALSE(places.written());
  }
  // An empty target is refused even at a valid name.
  EXPECT_TRUE(createShortcut({}, desktop / L"Demo Valley.lnk", "", {}, "").refused);
  // Another folder that exists takes the link (the start menu gets it too).
  const LauncherPlaces elsewhere = createShortcut(target_, root_ / L"Demo Valley.lnk", "", {}, "");
  // Any existing folder is accepted as the desktop place; only the name and the folder's existence
  // are checked.
  EXPECT_EQ(elsewhere.desktopEntry, root_ / L"Demo Valley.lnk") << describeLauncherPlaces(elsewhere);
}

// The Recycle Bin takes a file and a folder away from their places; what is not there is ENOENT.
// (Under Wine the Recycle Bin is the Unix user's freedesktop trash; the test looks at the place
// the entry left, which is what every system shows alike.)
TEST_F(WindowsShortcut, TheRecycleBinTakesFilesAndFolders) {
  // The name has non-ASCII characters, so the path has to reach the Recycle Bin as wide text
  // intact.
  const fs::path file = root_ / L"old \xE6\xB8\xB8.txt";
  std::ofstream(file) << "x";
  const fs::path folder = root_ / L"old folder";
  fs::create_directories(folder / L"inside");
  for (const fs::path& entry : {file, folder}) {
    std::string problem;
    // Zero means success; any other result is an errno value, and problem then holds the text.
    EXPECT_EQ(recycleFile(entry, problem), 0) << problem;
    EXPECT_FALSE(fs::exists(entry)) << windows::pathText(entry);
  }
  std::string problem;
  // A path that never existed gives ENOENT, and the message names the path.
  EXPECT_EQ(recycleFile(root_ / L"never there", problem), ENOENT);
  EXPECT_NE(problem.find("never there"), std::string::npos) << problem;
}
