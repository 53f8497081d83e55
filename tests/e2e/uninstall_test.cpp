// tocata-installer --uninstall: a home folder holds the same files, byte for byte, before an
// installation and after it was installed and removed again (the analytics' own folders aside);
// what is not an installation, or lies outside where installations write, is never touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// A user's home with its own launchers and default applications, every XDG folder inside it.
struct Home {
  ScratchDir scratch;
  fs::path home = scratch / "home";

  Home() {
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".local" / "share" / "applications");
    write(home / ".config" / "mimeapps.list",
          "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/d9oduvur=other-editor.desktop;\n"
          "\n[Added Associations]\nimage/png=viewer.desktop;\n");
    write(home / ".local" / "share" / "applications" / "other-editor.desktop", "[Desktop Entry]\nName=Other\n");
    write(home / "Desktop" / "notes.txt", "mine\n");
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::vector<std::string> environment(const MirrorServer& mirror) const {
    return {mirror.deploymentVariable(),
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DESKTOP_DIR=" + (home / "Desktop").string()};
  }

  // Every entry below the home with a file's content (a folder as "/"), leaving out the
  // analytics' own folders and, when asked, the trash.
  std::map<std::string, std::string> contents(bool withTrash = true) const {
    std::map<std::string, std::string> all;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = it->path().lexically_relative(home).string();
      if (relative.find("CorvaneTally") != std::string::npos || (!withTrash && relative.find("Trash") != std::string::npos)) {
        it.disable_recursion_pending();
        continue;
      }
      all[relative] = it->is_directory() ? std::string("/") : readFile(it->path());
    }
    return all;
  }
};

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
    const char* said;
  };
  const Case cases[] = {
      {home.home / "missing", 4, "is not a folder"},
      {plain, 4, "holds no installation made by this installer"},
      {busy, 11, "an installation is running in"},
      {listed, 1, "the installation never writes there"},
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

}  // namespace
}  // namespace tocata::test
