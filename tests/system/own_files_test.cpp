// Names from outside (the map service's name of a game, a name the page passes) never choose
// another program's file: every file the installer writes outside an installation carries its
// prefix, and it replaces or removes only files it wrote itself, for the same purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "desktop_env.h"
#include "system/create_shortcut.h"
#include "system/desktop_entry.h"
#include "system/icon_theme.h"
#include "system/outside_writes.h"
#include "system/registry_store.h"
#include "system/run_value.h"
#include "system/url_scheme.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file in the desktop, the menu and the documents with its content (a link as
// "-> target"), named below `root`.
std::map<std::string, std::string> everything(const fs::path& root) {
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto relative = it->path().lexically_relative(root).string();
    const bool watched = relative.rfind("Desktop", 0) == 0 || relative.rfind("data/applications", 0) == 0 ||
                         relative.rfind("Documents", 0) == 0;
    if (!watched) continue;
    if (it->is_symlink()) {
      all[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      all[relative] = readText(it->path());
    }
  }
  return all;
}

}  // namespace

TEST(OwnFiles, ALauncherNamedFromOutsideNeverTakesAnotherFilesPlace) {
  DesktopEnv env;
  const fs::path menu = env.dataHome() / "applications";
  const fs::path documents = env.root() / "Documents";
  struct Case {
    const char* what;
    std::string name;                  // the launcher's name, as the map service or page sends it
    std::function<void()> arrange;     // what is there before
    bool desktopWritten, menuWritten;  // where the launcher may go
  };
  const Case cases[] = {
      {"another program's desktop file id", "firefox",
       [&] {
         write(menu / "firefox.desktop", "[Desktop Entry]\nName=Firefox\nExec=firefox %u\n");
         write(env.desktop() / "firefox.desktop", "[Desktop Entry]\nName=Firefox\nExec=firefox %u\n");
       },
       true, true},
      {"the user's own file of the launcher's name", "Demo Valley",
       [&] { write(menu / "tocata-Demo Valley.desktop", "[Desktop Entry]\nName=Mine\nExec=mine\n"); }, true, false},
      {"the installer's scheme handler", "d9oduvur-handler",
       [&] { registerUrlScheme("d9oduvur", "", "/opt/arenaplay/Editor.exe"); }, true, false},
      {"a link to the user's documents", "Demo Valley",
       [&] {
         write(documents / "letter.txt", "dear\n");
         fs::create_symlink(documents / "letter.txt", env.desktop() / "tocata-Demo Valley.desktop");
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(menu);
    fs::remove_all(env.desktop());
    fs::remove_all(documents);
    fs::create_directories(env.desktop());
    c.arrange();
    const auto before = everything(env.root());
    const auto link = env.desktop() / (c.name + ".lnk");
    const LauncherPlaces places = createShortcut("/opt/arenaplay/Platform.exe", link, "", {}, {});
    EXPECT_EQ(places.desktopEntry.empty(), !c.desktopWritten) << places.desktopError;
    EXPECT_EQ(places.menuEntry.empty(), !c.menuWritten) << places.menuError;
    EXPECT_EQ(places.desktopError.empty(), c.desktopWritten);
    EXPECT_EQ(places.menuError.empty(), c.menuWritten);
    // Whatever was there is there as it was; the launcher's own files are the only new ones.
    auto after = everything(env.root());
    for (const auto& written : {places.desktopEntry, places.menuEntry}) {
      if (written.empty()) continue;
      EXPECT_EQ(written.filename().string(), "tocata-" + c.name + ".desktop");
      EXPECT_EQ(tocata::test::desktopKey(written, "Name"), c.name);
      EXPECT_EQ(tocata::test::validateDesktopFile(written), "");
      after.erase(written.lexically_relative(env.root()).string());
    }
    EXPECT_EQ(after, before);

    // Taking the launcher away takes only the installer's files.
    removeLauncher(link);
    for (const auto& [file, content] : before) {
      const fs::path path = env.root() / file;
      EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << file << " was taken away";
    }
  }
}

TEST(OwnFiles, AutostartEntriesAndSchemeHandlersLeaveFilesTheInstallerDidNotWrite) {
  DesktopEnv env;
  const fs::path autostart = autostartEntryPath(RunKey::editor, "D9Oduvur2.0");
  const fs::path handler = schemeHandlerPath("d9oduvur");
  const std::string theirs = "[Desktop Entry]\nName=Theirs\nExec=theirs\n";
  write(autostart, theirs);
  write(handler, theirs);

  testing::internal::CaptureStderr();
  setRunValue("D9Oduvur2.0", "/opt/arenaplay/Editor.exe");
  registerUrlScheme("d9oduvur", "", "/opt/arenaplay/Editor.exe");
  deleteRunValue("D9Oduvur2.0");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readText(autostart), theirs);
  EXPECT_EQ(readText(handler), theirs);
  EXPECT_NE(said.find(autostart.string() + " is there already and was not made by this installer"), std::string::npos)
      << said;

  // The installer's own entries are replaced and removed as before.
  fs::remove(autostart);
  setRunValue("D9Oduvur2.0", "/opt/arenaplay/Editor.exe");
  EXPECT_TRUE(isInstallerEntry(autostart, EntryRole::autostart));
  EXPECT_FALSE(isInstallerEntry(autostart, EntryRole::launcher));
  setRunValue("D9Oduvur2.0", "/opt/other/Editor.exe");
  EXPECT_EQ(tocata::test::execArgv(autostart), std::vector<std::string>{"/opt/other/Editor.exe"});
  deleteRunValue("D9Oduvur2.0");
  EXPECT_FALSE(fs::exists(autostart));
}

// Every write outside is heard before it happens, with what it will write, so an installation
// can record what was there (and which folders were missing) first; a file the installer
// refuses to touch is never heard of.
TEST(OwnFiles, EveryWriteOutsideIsHeardBeforeItHappens) {
  DesktopEnv env;
  struct Heard {
    OutsideChange change;
    bool existedBefore;      // the entry, when heard of
    bool folderExistedBefore;  // its folder, when heard of
  };
  class Listener : public OutsideChangeObserver {
   public:
    void aboutToChange(const OutsideChange& change) override {
      bool existed = false;
      bool folder = true;
      if (change.kind == OutsideChange::Kind::file) {
        existed = fs::exists(fs::symlink_status(change.file));
        folder = fs::exists(change.file.parent_path());
      } else if (change.kind == OutsideChange::Kind::storeValue) {
        existed = readStoreValue(change.hive, change.key, change.name).has_value();
      }
      heard.push_back({change, existed, folder});
    }
    std::vector<Heard> heard;
  } listener;
  write(env.desktop() / "tocata-Theirs.desktop", "[Desktop Entry]\nName=Theirs\n");
  {
    const WatchedOutsideChanges watched(listener);
    createShortcut("/opt/arenaplay/Platform.exe", env.desktop() / "Demo.lnk", "", {}, "tocata-platform");
    createShortcut("/opt/arenaplay/Platform.exe", env.desktop() / "Theirs.lnk", "", {}, {});
    registerUrlScheme("d9oduvur", "", "/opt/arenaplay/Editor.exe");  // with the platform's icon
  }
  std::vector<fs::path> files;
  for (const auto& h : listener.heard) {
    if (h.change.kind != OutsideChange::Kind::file) continue;
    files.push_back(h.change.file);
    EXPECT_FALSE(h.existedBefore) << h.change.file;
    ASSERT_TRUE(h.change.content.has_value());
    EXPECT_EQ(readText(h.change.file), *h.change.content) << h.change.file;
  }
  const fs::path icon = env.dataHome() / "icons" / "hicolor" / "256x256" / "apps" / "tocata-platform.png";
  EXPECT_EQ(files, (std::vector<fs::path>{env.desktop() / "tocata-Demo.desktop",
                                          env.dataHome() / "applications" / "tocata-Demo.desktop",
                                          env.dataHome() / "applications" / "tocata-Theirs.desktop", icon,
                                          env.dataHome() / "applications" / "tocata-d9oduvur-handler.desktop"}));
  // The menu's and the icon's folders were made after they were heard of.
  for (const auto& h : listener.heard) {
    if (h.change.file == env.dataHome() / "applications" / "tocata-Demo.desktop" || h.change.file == icon) {
      EXPECT_FALSE(h.folderExistedBefore) << h.change.file;
    }
  }
  int values = 0;
  int defaults = 0;
  for (const auto& h : listener.heard) {
    values += h.change.kind == OutsideChange::Kind::storeValue && !h.existedBefore;
    defaults += h.change.kind == OutsideChange::Kind::defaultApplication &&
                h.change.content == "tocata-d9oduvur-handler.desktop;";
  }
  EXPECT_EQ(values, 4);
  EXPECT_EQ(defaults, 1);
}
