// tocata-installer --silent guarding the folders it works in, run as a user runs it against the
// local mirror: one installation per folder at a time, folders that cannot take files refused
// before any download, sizes that do not fit a number, folder names that are not text, and
// names from outside that must not reach the terminal as control sequences.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "app/file_md5.h"
#include "app/zip_fixture.h"
#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tocata::test::MirrorServer;
using tocata::test::runProgram;
using tocata::test::ScratchDir;

namespace {

std::vector<std::string> installerArguments(const fs::path& dir) {
  return tocata::test::silentInstallArguments(dir, {"--no-launch"});
}



// Serves `file` (below the mirror's web root, in files/) as the game package of the demo map.
void serveAsGamePackage(const MirrorServer& mirror, const std::string& name, std::uint64_t announcedSize = 0) {
  const fs::path file = mirror.www() / "files" / name;
  const std::uint64_t size = announcedSize ? announcedSize : fs::file_size(file);
  mirror.writeDocument("/pl/up1_patchlist_prodkx7", R"({"2.0": {"game_url": ")" + mirror.root() + "/files/" + name +
                                                        R"(", "md5": ")" + tocata::app::fileMd5Hex(file).value() +
                                                        R"(", "big_version": "2.0", "size": )" +
                                                        std::to_string(size) + "}}");
}

// tmpfs mounts made for one test and taken down by the destructor, innermost first.
class Mounts {
 public:
  ~Mounts() {
    for (auto it = points_.rbegin(); it != points_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }
  bool tmpfs(const fs::path& point) {
    fs::create_directories(point);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=40m") != 0) return false;
    points_.push_back(point);
    return true;
  }
  // A mount made by the caller, taken down with the others.
  void adopt(const fs::path& point) { points_.push_back(point); }
  static bool readOnly(const fs::path& point) {
    return ::mount("tmpfs", point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=40m") == 0;
  }

 private:
  std::vector<fs::path> points_;
};

}  // namespace

TEST(InstallGuard, ASecondInstallationIntoTheSameFoldersIsRefusedWhileTheFirstRuns) {
  // The first installation is held still (SIGSTOP) once its download has begun, so it holds its
  // folders however slowly the others start (a sanitizer build takes seconds per start).
  MirrorServer mirror({.gameBytes = 8ull << 20, .limitRate = "2m"});
  ScratchDir target;
  const fs::path dir = target / "arenaplay";
  std::vector<std::string> argv{tocata::test::installerPath().string()};
  for (const auto& a : installerArguments(dir)) argv.push_back(a);
  const int first = tocata::test::spawnProgram(argv, {{}, target / "first.err", {mirror.deploymentVariable()}});
  ASSERT_GT(first, 0);
  const std::string game = "/files/" + mirror.info()["gameName"].get<std::string>();
  for (int i = 0; i < 600 && mirror.bytesServed(game) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GT(mirror.bytesServed(game), 0u) << "the first installation never started its download";
  ASSERT_EQ(::kill(first, SIGSTOP), 0);

  struct Case {
    const char* what;
    fs::path dir;
    int exitCode;
    const char* said;
  };
  const Case cases[] = {
      {"the same folder", dir, 11, "another installation"},
      {"a folder inside it", dir / "inner", 4, "inside the installation in"},
  };
  for (const auto& c : cases) {
    const auto r = runProgram(tocata::test::installerPath(), installerArguments(c.dir), {mirror.deploymentVariable()});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
    if (c.dir != dir) {
      EXPECT_FALSE(fs::exists(c.dir)) << c.what << ": refused, yet the folder was made";
    }
  }
  // A folder beside it is an installation of its own: its downloads go into its own folder.
  const auto beside = runProgram(tocata::test::installerPath(), installerArguments(target / "other"),
                                 {mirror.deploymentVariable()});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;

  ASSERT_EQ(::kill(first, SIGCONT), 0);
  EXPECT_EQ(tocata::test::waitForProgram(first), 0) << tocata::test::readFile(target / "first.err");
  EXPECT_TRUE(fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
  // The lock leaves nothing behind in the user's folders.
  for (const auto& entry : fs::directory_iterator(target.path())) {
    EXPECT_TRUE(entry.path() == dir || entry.path() == target / "other" || entry.path().filename() == "first.err")
        << entry.path();
  }
}

TEST(InstallGuard, AFolderThatCannotTakeFilesIsRefusedBeforeAnyDownload) {
  MirrorServer mirror;
  ScratchDir scratch;
  const fs::path dir = scratch / "games" / "arenaplay";
  Mounts mounts;
  if (!mounts.tmpfs(dir)) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  ASSERT_TRUE(Mounts::readOnly(dir));
  const auto r = runProgram(tocata::test::installerPath(), installerArguments(dir), {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find(dir.string() + " "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("network"), std::string::npos) << r.err;
  EXPECT_EQ(mirror.requests("/files/"), 0);
}

TEST(InstallGuard, SizesWhoseSumPassesTheLargestNumberAreTooLittleSpace) {
  MirrorServer mirror;
  const std::string demoGame = mirror.info()["gameName"];
  for (const std::uint64_t size : {std::uint64_t{1} << 63, UINT64_MAX}) {
    ScratchDir target;
    serveAsGamePackage(mirror, demoGame, size);
    const auto r = runProgram(tocata::test::installerPath(), installerArguments(target / "arenaplay"), {mirror.deploymentVariable()});
    EXPECT_EQ(r.exitCode, 6) << size << "\n" << r.err;
    EXPECT_EQ(mirror.requests("/files/"), 0) << size;
    EXPECT_FALSE(fs::exists(target / "arenaplay")) << "a refused installation made its folder";
  }
}

// The downloads are staged inside the installation folder, so the free space that counts is
// that of the installation folder's own file system, not of the folder holding it.
TEST(InstallGuard, TheInstallationFoldersFileSystemMustHoldTheDownloadsAndTheInstallation) {
  MirrorServer mirror({.gameBytes = 12ull << 20});
  struct Case {
    const char* what;
    const char* parentSize;
    const char* installSize;
    int exitCode;
  };
  const Case cases[] = {
      {"large parent, small installation folder", "200m", "8m", 6},
      {"small parent, large installation folder", "8m", "200m", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir target;
    Mounts mounts;
    const fs::path parent = target / "games";
    const fs::path dir = parent / "arenaplay";
    fs::create_directories(parent);
    if (::mount("tmpfs", parent.c_str(), "tmpfs", 0, (std::string("size=") + c.parentSize).c_str()) != 0) {
      GTEST_SKIP() << "this machine does not let the test mount a file system";
    }
    mounts.adopt(parent);
    fs::create_directories(dir);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + c.installSize).c_str()), 0);
    mounts.adopt(dir);
    const auto r = runProgram(tocata::test::installerPath(), installerArguments(dir), {mirror.deploymentVariable()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 6) {
      EXPECT_NE(r.err.find("the downloads and the installation in " + dir.string()), std::string::npos) << r.err;
      EXPECT_EQ(mirror.requests("/files/"), 0);
    }
  }
}

TEST(InstallGuard, AFolderNameThatIsNotTextIsRefused) {
  MirrorServer mirror;
  ScratchDir target;
  const auto r = runProgram(tocata::test::installerPath(), installerArguments(target / "games\xff\xfe"), {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("not valid"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(target.path()));
  EXPECT_EQ(mirror.requests("/files/"), 0);
}

TEST(InstallGuard, NamesFromOutsideReachTheTerminalWithTheirControlCharactersEscaped) {
  MirrorServer mirror;
  ScratchDir target;
  // A package whose refused entry name would retitle the terminal and clear the screen.
  tocata::test::writeZip(mirror.www() / "files" / "hostile.zip",
                         {{"game/readme.txt", "hello"}, {"../\x1b]0;owned\x07\x1b[2J\xc2\x9b" "2J.txt", "x", true}});
  serveAsGamePackage(mirror, "hostile.zip");
  const auto r = runProgram(tocata::test::installerPath(), installerArguments(target / "arenaplay"), {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 10) << r.err;
  // The installer's own lines (the ones starting with its name).
  std::string own;
  for (size_t at = 0; at < r.err.size();) {
    const size_t end = std::min(r.err.find('\n', at), r.err.size());
    if (r.err.compare(at, 17, "tocata-installer:") == 0) own += r.err.substr(at, end - at + 1);
    at = end + 1;
  }
  EXPECT_EQ(own.find_first_of("\x1b\x07"), std::string::npos) << own;
  EXPECT_EQ(own.find("\xc2\x9b"), std::string::npos) << own;
  EXPECT_NE(own.find(R"(\x1b]0;owned\x07\x1b[2J\u009b2J.txt)"), std::string::npos) << own;
}
