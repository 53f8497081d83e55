// tocata-installer --uninstall: a home folder holds the same files, byte for byte, before an
// installation and after it was installed and removed again (the analytics' own folders aside),
// whether the user put files of their own into the installation, a second installation shares
// its launchers and values, or the install was killed at any step of its installation phase;
// what is not an installation, or was not made by it, is never touched, whatever a manifest
// says.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "support/user_home.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// A user's home with its own launchers and default applications, every XDG folder inside it.
struct Home : UserHome {
  Home() {
    write(home / ".config" / "mimeapps.list",
          "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/d9oduvur=other-editor.desktop;\n"
          "\n[Added Associations]\nimage/png=viewer.desktop;\n");
    write(home / ".local" / "share" / "applications" / "other-editor.desktop", "[Desktop Entry]\nName=Other\n");
    write(home / "Desktop" / "notes.txt", "mine\n");
  }
};

const char* const kEditorLauncher = "tocata-Q9\xe7\xbc\x96\xe8\xbe\x91\xe5\x99\xa8 2.0.desktop";

RunResult install(const Home& home, const MirrorServer& mirror, const fs::path& dir,
                  std::vector<std::string> extraEnv = {}) {
  std::vector<std::string> env = home.environment(mirror);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), env);
}

RunResult uninstall(const Home& home, const MirrorServer& mirror, const fs::path& dir, bool purge) {
  std::vector<std::string> arguments{"--uninstall", "--dir", dir.string()};
  if (purge) arguments.push_back("--purge");
  return runProgram(installerPath(), arguments, home.environment(mirror));
}

// The files below the home, the installation folders and the trash aside, whose content names
// a path in `folder`.
std::vector<std::string> namingFolder(const Home& home, const fs::path& folder, const std::vector<fs::path>& skip) {
  std::vector<std::string> naming;
  for (const auto& [relative, content] : home.contents(/*withTrash=*/false)) {
    bool skipped = false;
    for (const auto& s : skip) skipped = skipped || relative.rfind(s.lexically_relative(home.home).string(), 0) == 0;
    if (!skipped && content.find(folder.string() + "/") != std::string::npos) naming.push_back(relative);
  }
  return naming;
}

// The SHA-256 of `bytes`, as sha256sum gives it.
std::string sha256(const ScratchDir& scratch, const std::string& bytes) {
  const fs::path file = scratch / "to-digest";
  std::ofstream(file, std::ios::binary) << bytes;
  const RunResult r = runProgram("/usr/bin/sha256sum", {file.string()});
  return r.out.substr(0, 64);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A hand edit of the manifest: a copy of its first line of `kind` ("file", "value",
// "default") is made to name another entry (`key`, its fields as the manifest writes them) and
// to say the installation left `content` there and found `earlier` before it, each field in
// the form the manifest's own lines have.
void editManifestLine(const Home& home, const fs::path& dir, const std::string& kind,
                      const std::vector<std::string>& key, const std::string& content,
                      const std::optional<std::string>& earlier = std::nullopt) {
  std::istringstream in(readFile(dir / ".tocata-manifest"));
  std::string text;
  bool edited = false;
  for (std::string line; std::getline(in, line);) {
    text += line + "\n";
    if (!edited && line.rfind(kind + "\t", 0) == 0) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
      if (line.back() == '\t') fields.emplace_back();
      for (std::size_t i = 0; i < key.size(); ++i) fields.at(1 + i) = key[i];
      const std::size_t after = 1 + key.size();
      if (fields.size() > after + 1) {
        // Each entry with what the installation left there and what was there before.
        fields.at(after) = sha256(home.scratch, content);
        if (earlier) fields.at(after + 1) = "=" + hex(*earlier);
      } else if (kind == "default") {
        // A default with the value the installation set and the one to give back, a line end
        // written as "\\n".
        std::string previous;
        for (char c : earlier.value_or("")) previous += c == '\n' ? std::string("\\n") : std::string(1, c);
        fields.resize(after + 2);
        fields.at(after) = content;
        fields.at(after + 1) = previous;
      }
      std::string copy;
      for (std::size_t i = 0; i < fields.size(); ++i) copy += (i ? "\t" : "") + fields[i];
      text += copy + "\n";
      edited = true;
    }
  }
  ASSERT_TRUE(edited) << kind;
  Home::write(dir / ".tocata-manifest", text);
}

TEST(Uninstall, LeavesTheHomeAsItWasBeforeTheInstallation) {
  MirrorServer mirror;
  struct Case {
    const char* name;
    int installs;  // a second installation into the folder adds to its list
    bool purge;
  };
  for (const Case c : {Case{"to the trash", 1, false}, Case{"purged", 1, true}, Case{"installed twice", 2, true}}) {
    SCOPED_TRACE(c.name);
    Home home;
    const fs::path dir = home.home / "arenaplay";
    const auto before = home.contents();
    for (int i = 0; i < c.installs; ++i) {
      const auto installed = runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), home.environment(mirror));
      ASSERT_EQ(installed.exitCode, 0) << installed.err;
    }
    // The installation wrote launchers, entries and store values outside its folder.
    ASSERT_GT(home.contents().size(), before.size() + 10);
    EXPECT_NE(readFile(home.home / ".config" / "mimeapps.list").find("tocata-d9oduvur-handler"), std::string::npos);

    std::vector<std::string> arguments{"--uninstall", "--dir", dir.string()};
    if (c.purge) arguments.push_back("--purge");
    const auto removed = runProgram(installerPath(), arguments, home.environment(mirror));
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_NE(removed.err.find("removed the installation in " + dir.string()), std::string::npos) << removed.err;
    EXPECT_EQ(home.contents(/*withTrash=*/c.purge), before);
    const fs::path trashed = home.home / ".local" / "share" / "Trash" / "files" / "arenaplay";
    EXPECT_EQ(fs::exists(trashed / "Platform.exe"), !c.purge);
  }
}

// A folder made read-only in place (a bind mount of itself), as a home mounted read-only is.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    bound_ = true;
    made_ = ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyFolder() {
    if (bound_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool made() const { return made_; }

 private:
  fs::path folder_;
  bool bound_ = false;
  bool made_ = false;
};

TEST(Uninstall, AReadOnlyHomeSaysWhyTheTrashCannotTakeTheFolder) {
  MirrorServer mirror;
  Home home;
  const fs::path dir = home.home / "arenaplay";
  const auto installed = runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), home.environment(mirror));
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  const fs::path data = home.home / ".local" / "share";
  ReadOnlyFolder readOnly(data);
  if (!readOnly.made()) GTEST_SKIP() << "cannot make a folder read-only here (needs root)";
  const auto removed = runProgram(installerPath(), {"--uninstall", "--dir", dir.string()}, home.environment(mirror));
  EXPECT_EQ(removed.exitCode, 1) << removed.err;
  EXPECT_NE(removed.err.find("cannot make the trash folder " + (data / "Trash" / "files").string() +
                             ": Read-only file system"),
            std::string::npos)
      << removed.err;
  EXPECT_EQ(removed.err.find("No such file or directory"), std::string::npos) << removed.err;
  EXPECT_TRUE(fs::exists(dir / ".tocata-manifest")) << "the folder stays";
}

TEST(Uninstall, TouchesNothingThatIsNotTheInstallations) {
  MirrorServer mirror;
  Home home;
  const fs::path victim = home.scratch / "victim.txt";
  Home::write(victim, "keep\n");
  const fs::path documents = home.home / "Documents";
  fs::create_directories(documents);
  Home::write(documents / "letter.desktop", "keep\n");

  const fs::path plain = home.home / "plain";
  fs::create_directories(plain);
  Home::write(plain / "file.txt", "keep\n");
  const fs::path listed = home.home / "listed";
  fs::create_directories(listed);
  Home::write(listed / ".tocata-manifest", "tocata-installer manifest 1\nfile\t" + victim.string() + "\nfile\t" +
                                               (documents / "letter.desktop").string() + "\ndir\t" +
                                               documents.string() + "\nfile\t" +
                                               (home.home / "Desktop" / ".." / "x.desktop").string() + "\n");
  const fs::path busy = home.home / "busy";
  fs::create_directories(busy);
  Home::write(busy / ".tocata-manifest", "tocata-installer manifest 1\n");
  const int held = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  struct Case {
    fs::path dir;
    int exitCode;
    std::string said;
  };
  const Case cases[] = {
      {home.home / "missing", 4, "there is no folder \"" + (home.home / "missing").string() + "\", so no installation is there"},
      {victim, 4, "\"" + victim.string() + "\" is a file, not a folder"},
      {plain, 4, "holds no installation made by this installer"},
      {busy, 11, "an installation is running in"},
      {listed, 4, "holds no installation made by this installer"},
  };
  for (const auto& c : cases) {
    const auto r = runProgram(installerPath(), {"--uninstall", "--purge", "--dir", c.dir.string()}, home.environment(mirror));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.dir << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  ::close(held);
  EXPECT_EQ(readFile(victim), "keep\n");
  EXPECT_EQ(readFile(documents / "letter.desktop"), "keep\n");
  EXPECT_EQ(readFile(plain / "file.txt"), "keep\n");
  EXPECT_TRUE(fs::exists(busy / ".tocata-manifest"));
}

// The folders of the user's session are never an installation, whatever a manifest there says
// (one naming the folder exactly, by device and inode, as an installation writes it); nor is a
// folder of the user's with a manifest planted in it, or copied from a real installation.
TEST(Uninstall, AManifestPlantedInTheUsersFoldersRemovesNothing) {
  MirrorServer mirror;
  Home home;
  const fs::path real = home.home / "arenaplay";
  ASSERT_EQ(install(home, mirror, real).exitCode, 0);
  const fs::path documents = home.home / "Documents";
  fs::create_directories(documents / "photos");
  Home::write(documents / "letter.txt", "dear\n");
  Home::write(documents / "photos" / "cat.png", "cat\n");
  const fs::path copied = home.home / "copied";
  fs::create_directories(copied);
  Home::write(copied / "mine.txt", "mine\n");
  fs::copy_file(real / ".tocata-manifest", copied / ".tocata-manifest");

  // A manifest that names the folder as an installation writes it, or one line of the
  // manifest's first line alone, without a line end.
  const auto plant = [](const fs::path& folder, bool whole) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    Home::write(folder / ".tocata-manifest",
                whole ? "tocata-installer manifest 2\nfolder\t" + folder.string() + "\t" + std::to_string(info.st_dev) +
                            "\t" + std::to_string(info.st_ino) + "\tmade\nend\n"
                      : std::string("tocata-installer manifest 1"));
  };
  plant(home.home, true);
  plant(home.home / ".local" / "share", false);
  plant(home.home / "Desktop", true);
  plant(documents, false);
  const auto before = home.contents();
  const struct {
    fs::path dir;
    const char* said;
  } cases[] = {
      {home.home, "is the home folder"},
      {home.home / ".local" / "share", "is the data folder"},
      {home.home / "Desktop", "is the desktop folder"},
      {home.scratch.path(), "holds the home folder"},
      {documents, "holds no installation made by this installer"},
      {copied, "belongs to another folder"},
  };
  for (const auto& c : cases) {
    for (bool purge : {false, true}) {
      const auto r = uninstall(home, mirror, c.dir, purge);
      EXPECT_EQ(r.exitCode, 4) << c.dir << "\n" << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(home.contents(), before);
}

// A folder that holds the user's files before any installation is never one: the install is
// refused there, and so is the uninstall, and the home stays as it was.
TEST(Uninstall, AFolderOfTheUsersFilesIsNeitherInstalledIntoNorUninstalled) {
  MirrorServer mirror;
  Home home;
  const fs::path dir = home.home / "Games";
  fs::create_directories(dir / "saves");
  Home::write(dir / "saves" / "slot1.sav", "level 7\n");
  Home::write(dir / "readme.txt", "mine\n");
  const auto before = home.contents();
  const auto installed = install(home, mirror, dir);
  EXPECT_EQ(installed.exitCode, 4) << installed.err;
  for (bool purge : {false, true}) {
    const auto r = uninstall(home, mirror, dir, purge);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("holds no installation made by this installer"), std::string::npos) << r.err;
  }
  EXPECT_EQ(home.contents(), before);
}

// Files the user put into the installation folder after the installation stay, and so does
// the folder with them; everything the installation made goes.
TEST(Uninstall, TheUsersOwnFilesInTheInstallationStay) {
  MirrorServer mirror;
  for (bool purge : {false, true}) {
    SCOPED_TRACE(purge ? "purged" : "to the trash");
    Home home;
    const fs::path dir = home.home / "arenaplay";
    auto expected = home.contents();
    ASSERT_EQ(install(home, mirror, dir).exitCode, 0);
    fs::create_directories(dir / "saves");
    Home::write(dir / "saves" / "slot1.sav", "level 7\n");
    Home::write(dir / "notes.txt", "mine\n");
    const auto r = uninstall(home, mirror, dir, purge);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("left in " + dir.string() + " what the installation did not make: \"notes.txt\", \"saves\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("--purge"), std::string::npos) << r.err;
    expected["arenaplay"] = "/";
    expected["arenaplay/notes.txt"] = "mine\n";
    expected["arenaplay/saves"] = "/";
    expected["arenaplay/saves/slot1.sav"] = "level 7\n";
    EXPECT_EQ(home.contents(/*withTrash=*/false), expected);
  }
}

// The installation's entries the user changed stay, and so does the manifest listing them, so
// the same command takes them away once the user has dealt with them.
TEST(Uninstall, WhatStaysIsStillListedUntilItIsGone) {
  MirrorServer mirror;
  Home home;
  const fs::path dir = home.home / "arenaplay";
  const auto before = home.contents();
  ASSERT_EQ(install(home, mirror, dir).exitCode, 0);
  const fs::path launcher = home.home / "Desktop" / kEditorLauncher;
  ASSERT_TRUE(fs::exists(launcher));
  Home::write(launcher, readFile(launcher) + "# my own line\n");
  Home::write(dir / "platform.ini", "[platform]\nversion=mine\n");
  for (int run = 0; run < 2; ++run) {
    const auto r = uninstall(home, mirror, dir, /*purge=*/true);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("left " + launcher.string() + ": it was changed after the installation wrote it"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("left \"" + (dir / "platform.ini").string() + "\": it was replaced or changed"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(dir / ".tocata-manifest"));
    EXPECT_TRUE(fs::exists(launcher));
    EXPECT_FALSE(fs::exists(dir / "Platform.exe"));
  }
  fs::remove(launcher);
  fs::remove(dir / "platform.ini");
  const auto r = uninstall(home, mirror, dir, /*purge=*/true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(home.contents(), before);
}

// A manifest edited by hand after the installation (any line of it) reaches nothing the
// installation did not make: another program's launcher, icon, autostart entry, store value
// or default browser, lines written into mimeapps.list, or the user's documents through a link
// inside a place installations write to.
TEST(Uninstall, AHandEditedManifestReachesNothingTheInstallationDidNotMake) {
  MirrorServer mirror;
  struct Case {
    const char* what;
    // Plants the victim before the installation, and edits the manifest after it.
    std::function<void(const Home&)> plant;
    std::function<void(const Home&, const fs::path&)> edit;
    bool refused = false;  // the manifest is no manifest any more: nothing at all is touched
  };
  const auto data = [](const Home& home) { return home.home / ".local" / "share"; };
  const Case cases[] = {
      {"another program's launcher", [](const Home&) {},
       [&](const Home& home, const fs::path& dir) {
         const fs::path file = data(home) / "applications" / "other-editor.desktop";
         editManifestLine(home, dir, "file", {file.string()}, readFile(file));
       }},
      {"another program's icon",
       [&](const Home& home) {
         const fs::path file = data(home) / "icons" / "hicolor" / "48x48" / "apps" / "firefox.png";
         fs::create_directories(file.parent_path());
         Home::write(file, "\x89PNG picture");
       },
       [&](const Home& home, const fs::path& dir) {
         const fs::path file = data(home) / "icons" / "hicolor" / "48x48" / "apps" / "firefox.png";
         editManifestLine(home, dir, "file", {file.string()}, readFile(file));
       }},
      {"another program's autostart entry",
       [](const Home& home) {
         fs::create_directories(home.home / ".config" / "autostart");
         Home::write(home.home / ".config" / "autostart" / "tocata-sync.desktop", "[Desktop Entry]\nName=Sync\nExec=sync\n");
       },
       [](const Home& home, const fs::path& dir) {
         const fs::path file = home.home / ".config" / "autostart" / "tocata-sync.desktop";
         editManifestLine(home, dir, "file", {file.string()}, readFile(file));
       }},
      {"another program's store value",
       [&](const Home& home) {
         const auto set = runProgram(toolPath(), {"store", "set", "HKCU", "Software\\Other", "Name", "v"},
                                     home.environment(mirror));
         EXPECT_EQ(set.exitCode, 0) << set.err;
       },
       [](const Home& home, const fs::path& dir) {
         editManifestLine(home, dir, "value", {"HKEY_CURRENT_USER", "software\\\\other", "name"}, "v");
       }},
      {"the default browser", [](const Home&) {},
       [](const Home& home, const fs::path& dir) {
         editManifestLine(home, dir, "default", {"text/html"}, "firefox.desktop;");
       }},
      {"a line end in a default given back", [](const Home&) {},
       [](const Home& home, const fs::path& dir) {
         editManifestLine(home, dir, "default", {"x-scheme-handler/d9oduvur"}, "tocata-d9oduvur-handler.desktop;",
                          "f\n[Added Associations]\nimage/png=evil.desktop;");
       },
       true},
      {"the user's documents through a link in the icon theme",
       [&](const Home& home) {
         fs::create_directories(home.home / "Documents");
         Home::write(home.home / "Documents" / "letter.txt", "dear\n");
         fs::create_directories(data(home) / "icons" / "hicolor" / "64x64");
         fs::create_directory_symlink(home.home / "Documents", data(home) / "icons" / "hicolor" / "64x64" / "apps");
       },
       [&](const Home& home, const fs::path& dir) {
         const fs::path file = data(home) / "icons" / "hicolor" / "64x64" / "apps" / "letter.txt";
         editManifestLine(home, dir, "file", {file.string()}, readFile(file));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    const fs::path dir = home.home / "arenaplay";
    c.plant(home);
    const auto before = home.contents();
    ASSERT_EQ(install(home, mirror, dir).exitCode, 0);
    c.edit(home, dir);
    const auto installed = home.contents();
    const auto r = uninstall(home, mirror, dir, /*purge=*/true);
    if (c.refused) {
      EXPECT_EQ(r.exitCode, 4) << r.err;
      EXPECT_EQ(home.contents(), installed);
      continue;
    }
    // The rest of the installation is gone; what was there before is there as it was, and the
    // line that names something else is said and kept.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto after = home.contents(/*withTrash=*/false);
    for (auto it = after.begin(); it != after.end();) {
      it = it->first.rfind("arenaplay", 0) == 0 ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(after, before) << r.err;
  }
}

// Two installations share their launchers, scheme handler, icons and values by name. Whichever
// is uninstalled first, the other keeps all of it, each entry naming its own folder, and nothing
// is left naming the removed one; once both are gone, the home is as it was.
TEST(Uninstall, TwoInstallationsGoInEitherOrderWithoutBreakingTheOther) {
  MirrorServer mirror;
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first installation first" : "the second installation first");
    Home home;
    const fs::path first = home.home / "arenaplay";
    const fs::path second = home.home / "games" / "arenaplay";
    fs::create_directories(second.parent_path());
    const auto before = home.contents();
    ASSERT_EQ(install(home, mirror, first).exitCode, 0);
    ASSERT_EQ(install(home, mirror, second).exitCode, 0);
    const fs::path gone = firstGoesFirst ? first : second;
    const fs::path kept = firstGoesFirst ? second : first;

    const auto r = uninstall(home, mirror, gone, /*purge=*/true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namingFolder(home, gone, {first, second}), std::vector<std::string>{}) << r.err;
    const fs::path data = home.home / ".local" / "share";
    for (const fs::path& entry : {home.home / "Desktop" / kEditorLauncher, data / "applications" / kEditorLauncher,
                                  home.home / "Desktop" / "tocata-Demo Valley.desktop",
                                  data / "applications" / "tocata-Demo Valley.desktop",
                                  data / "applications" / "tocata-d9oduvur-handler.desktop",
                                  home.home / "Desktop" / "tocata-platform.desktop",
                                  home.home / ".config" / "autostart" / "tocata-platform.desktop"}) {
      EXPECT_NE(readFile(entry).find(kept.string() + "/"), std::string::npos) << entry << "\n" << r.err;
    }
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "256x256" / "apps" / "tocata-platform.png"));
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "32x32" / "apps" / "tocata-game-12345.png"));
    EXPECT_NE(readFile(home.home / ".config" / "mimeapps.list")
                  .find("x-scheme-handler/d9oduvur=tocata-d9oduvur-handler.desktop;"),
              std::string::npos);
    const auto command = runProgram(toolPath(), {"store", "get", "HKCR", "d9oduvur\\shell\\open\\command", ""},
                                    home.environment(mirror));
    EXPECT_NE(command.out.find(kept.string() + "/"), std::string::npos) << command.out;

    const auto last = uninstall(home, mirror, kept, /*purge=*/true);
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(home.contents(/*withTrash=*/false), before);
  }
}

// An install killed outright (SIGKILL) at any step of its installation phase leaves a manifest
// that takes everything away: what the killed step made is found from the record of the state
// before the phase. Each step is caught while it runs: the setup program half way (slowed
// down) and once its launchers are there, the game's unpacking, and the desktop's launchers
// while a stand-in for gio holds them.
TEST(Uninstall, AnInstallKilledAtAnyStepOfItsPhaseGoesWhole) {
  MirrorServer mirror({.gameBytes = 96u << 20});
  struct Case {
    const char* step;
    std::vector<std::string> env;             // for the install
    std::function<bool(const Home&, const fs::path&)> reached;  // the step runs now
  };
  const auto exists = [](const fs::path& path) { return fs::exists(fs::symlink_status(path)); };
  const Case cases[] = {
      {"the setup program, half way", {"TOCATA_DEMO_SETUP_STEP_MS=400"},
       [&](const Home&, const fs::path& dir) { return exists(dir / "platform.ini"); }},
      {"the setup program, its launchers written", {},
       [&](const Home& home, const fs::path&) { return exists(home.home / "Desktop" / "tocata-platform.desktop"); }},
      {"the game's unpacking", {},
       [&](const Home&, const fs::path& dir) {
         std::error_code ec;
         for (const auto& entry : fs::directory_iterator(dir / "Games" / "q9" / "2.0", ec)) {
           if (entry.path().filename().string().rfind(".tocata-unpack-", 0) == 0) return true;
         }
         return false;
       }},
      {"the editor's launcher", {"TOCATA_TEST_GIO_HOLD_AT=1"},
       [&](const Home& home, const fs::path&) { return exists(home.scratch / "gio-held"); }},
      {"the game's launcher", {"TOCATA_TEST_GIO_HOLD_AT=2"},
       [&](const Home& home, const fs::path&) { return exists(home.scratch / "gio-held"); }},
  };
  for (const auto& c : cases) {
    for (bool rerun : {false, true}) {
      SCOPED_TRACE(std::string(c.step) + (rerun ? ", then installed again" : ""));
      Home home;
      const fs::path dir = home.home / "arenaplay";
      // The stand-in gio counts its calls and holds the one named (as a gio waiting for the
      // desktop's metadata service would), after saying so.
      const fs::path bin = home.scratch / "bin";
      fs::create_directories(bin);
      Home::write(bin / "gio", "#!/bin/sh\ncount=" + (home.scratch / "gio-calls").string() +
                                   "\nn=$(($(cat \"$count\" 2>/dev/null || echo 0) + 1))\necho $n > \"$count\"\n"
                                   "if [ \"$n\" = \"$TOCATA_TEST_GIO_HOLD_AT\" ]; then : > " +
                                   (home.scratch / "gio-held").string() + "; exec sleep 60; fi\n");
      fs::permissions(bin / "gio", fs::perms::owner_all);
      const auto before = home.contents();

      std::vector<std::string> argv{installerPath().string()};
      for (const auto& a : silentInstallArguments(dir, {"--no-launch"})) argv.push_back(a);
      std::vector<std::string> env = home.environment(mirror);
      env.push_back("PATH=" + bin.string() + ":" + std::getenv("PATH"));
      env.insert(env.end(), c.env.begin(), c.env.end());
      const int pid = spawnProgram(argv, {"/dev/null", home.scratch / "install.err", env});
      ASSERT_GT(pid, 0);
      // Polled, not timed: the step is seen running, then the install is killed.
      bool reached = false;
      for (int i = 0; i < 60000 && !reached; ++i) {
        reached = c.reached(home, dir);
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::kill(pid, SIGKILL);
      EXPECT_EQ(waitForProgram(pid), 128 + SIGKILL) << readFile(home.scratch / "install.err");
      ASSERT_TRUE(reached);
      ASSERT_TRUE(fs::exists(dir / ".tocata-manifest"));
      if (rerun) {
        // The same command finishes the installation, which takes over what the killed one made.
        const auto again = runProgram(installerPath(), silentInstallArguments(dir, {"--no-launch"}), env);
        ASSERT_EQ(again.exitCode, 0) << again.err;
      }

      const auto r = uninstall(home, mirror, dir, /*purge=*/true);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(home.contents(/*withTrash=*/false), before) << r.err;
    }
  }
}

// The map service's name for the game is the game launcher's visible name, never its file's:
// a map named like another program's launcher leaves that launcher (on the desktop and in the
// menu) as it was, through the install and the uninstall.
TEST(Uninstall, AMapNamedLikeAnotherProgramsLauncherLeavesThatLauncher) {
  MirrorServer mirror;
  const std::string root = mirror.root();
  mirror.writeDocument("/message/v1/installer/background",
                       R"({"status": 200, "data": {"gameEngineVersion": "2.0", "mapId": 12345, "mapName": "other-editor",)"
                       R"( "logo": ")" + root + R"(/files/icon.png", "imageUrl": ")" + root +
                           R"(/files/cover.png", "q9Map": false, "independent": false}})");
  Home home;
  Home::write(home.home / "Desktop" / "other-editor.desktop", "[Desktop Entry]\nName=Other on the desktop\n");
  const fs::path dir = home.home / "arenaplay";
  const auto before = home.contents();
  const auto installed = install(home, mirror, dir);
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_EQ(readFile(home.home / "Desktop" / "other-editor.desktop"), "[Desktop Entry]\nName=Other on the desktop\n");
  EXPECT_EQ(readFile(home.home / ".local" / "share" / "applications" / "other-editor.desktop"),
            "[Desktop Entry]\nName=Other\n");
  const std::string launcher = readFile(home.home / "Desktop" / "tocata-other-editor.desktop");
  EXPECT_NE(launcher.find("\nName=other-editor\n"), std::string::npos) << launcher;
  const auto r = uninstall(home, mirror, dir, /*purge=*/true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(home.contents(), before);
}

}  // namespace
}  // namespace tocata::test
