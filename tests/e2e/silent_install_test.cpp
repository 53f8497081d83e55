// tocata-installer --silent, run as a user runs it, against the local mirror's real servers
// with the real helper programs beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tocata::test::MirrorServer;
using tocata::test::runProgram;
using tocata::test::ScratchDir;

namespace {

std::vector<std::string> installerArguments(const fs::path& dir) {
  return tocata::test::silentInstallArguments(dir, {"--channel", "e2e"});
}



// Starts the installer in the background and ends it with `signal` once the game package's
// download has passed `fraction` of its size; returns the exit status.
int interruptHalfway(const MirrorServer& mirror, const fs::path& dir, double fraction, int signal) {
  std::vector<std::string> argv{tocata::test::installerPath().string()};
  for (const auto& a : installerArguments(dir)) argv.push_back(a);
  const int pid = tocata::test::spawnProgram(argv, {{}, "/dev/null", {mirror.deploymentVariable()}});
  EXPECT_GT(pid, 0);

  const fs::path game = dir.parent_path() / mirror.info()["gameName"].get<std::string>();
  const auto size = mirror.info()["release"]["game"]["size"].get<std::uint64_t>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto served = mirror.bytesServed("/files/" + game.filename().string());
    if (static_cast<double>(served) >= fraction * static_cast<double>(size)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, signal);
  return tocata::test::waitForProgram(pid);
}

}  // namespace

TEST(SilentInstall, InstallsThePlatformAndTheGameAndStartsThePlatform) {
  MirrorServer mirror;
  ScratchDir target;
  const fs::path dir = target / "arenaplay";
  const auto r = runProgram(tocata::test::installerPath(), installerArguments(dir), {mirror.deploymentVariable()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("download "), std::string::npos) << r.err;  // progress lines
  EXPECT_NE(r.err.find("install 100%"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "Platform.exe"));
  EXPECT_TRUE(fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
  std::ifstream channel(dir / "config" / "platform" / "channel.dat");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(channel)), std::istreambuf_iterator<char>()), "e2e");
  // The downloads are gone once installed, and none was ever put beside the folder.
  EXPECT_FALSE(fs::exists(dir / ".tocata-downloads" / mirror.info()["setupName"].get<std::string>()));
  EXPECT_FALSE(fs::exists(dir / ".tocata-downloads" / mirror.info()["gameName"].get<std::string>()));
  EXPECT_EQ(std::distance(fs::directory_iterator(target.path()), fs::directory_iterator()), 1);
  // The game's launcher and the editor's launcher on the desktop, and the editor's scheme handler.
  const fs::path desktop = std::getenv("XDG_DESKTOP_DIR");
  EXPECT_TRUE(fs::exists(desktop / "tocata-Demo Valley.desktop"));
  EXPECT_TRUE(fs::exists(desktop / "tocata-Q9\xe7\xbc\x96\xe8\xbe\x91\xe5\x99\xa8 2.0.desktop"));
  const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  EXPECT_TRUE(fs::exists(applications / "tocata-d9oduvur-handler.desktop"));
  // The platform was started with the deep link of map 12345 (it records how it was started).
  for (int i = 0; i < 50 && !fs::exists(dir / "launch.log"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream launch(dir / "launch.log");
  std::string line;
  std::getline(launch, line);
  EXPECT_EQ(line.rfind("Platform.exe arenaplay://", 0), 0u) << line;
}

TEST(SilentInstall, AChineseFolderNameUnderTheCLocaleNamesTheSameFolderThroughout) {
  // Every path the installer makes (the staged downloads in the folder, the setup program's
  // folder, the unpacked game, the channel file) crosses from text to a file name the same way,
  // so the folder the user named is the one that is filled, byte for byte.
  MirrorServer mirror;
  ScratchDir target;
  const fs::path parent = target / "\xe6\xb8\xb8\xe6\x88\x8f \xe7\x9b\xae\xe5\xbd\x95";  // "游戏 目录"
  const fs::path dir = parent / "arenaplay";
  std::vector<std::string> arguments = installerArguments(dir);
  arguments.push_back("--no-launch");
  const auto r = runProgram(tocata::test::installerPath(), arguments,
                            {mirror.deploymentVariable(), "LC_ALL=C", "LANG=C", "LANGUAGE="});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "Platform.exe"));
  EXPECT_TRUE(fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
  EXPECT_EQ(tocata::test::readFile(dir / "config" / "platform" / "channel.dat"), "e2e");
  // Nothing landed in a folder of another spelling beside the named one.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(target.path())) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{parent.filename().string()});
  std::vector<std::string> staged;
  for (const auto& entry : fs::directory_iterator(parent)) staged.push_back(entry.path().filename().string());
  EXPECT_EQ(staged, std::vector<std::string>{"arenaplay"});
}

TEST(SilentInstall, InterruptedAndKilledRunsContinueWhereTheyStopped) {
  // 200 MB at 2 MB/s per connection: slow enough to stop it halfway.
  MirrorServer mirror({.gameBytes = 200ull << 20, .limitRate = "2m"});
  ScratchDir target;
  const fs::path dir = target / "arenaplay";
  const std::string game = mirror.info()["gameName"];
  const auto size = mirror.info()["release"]["game"]["size"].get<std::uint64_t>();

  // Ctrl-C: a clean stop that keeps what was fetched.
  EXPECT_EQ(interruptHalfway(mirror, dir, 0.3, SIGINT), 130);
  EXPECT_TRUE(fs::exists(dir / ".tocata-downloads" / game));
  // Killed outright later on.
  EXPECT_EQ(interruptHalfway(mirror, dir, 0.6, SIGKILL), 128 + SIGKILL);

  const auto r = runProgram(tocata::test::installerPath(), installerArguments(dir), {mirror.deploymentVariable()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
  const auto served = mirror.bytesServed("/files/" + game);
  EXPECT_LE(static_cast<double>(served), 1.1 * static_cast<double>(size)) << served << " bytes served for " << size;
}

TEST(SilentInstall, AFolderThatCannotBeCreatedEndsWithItsCode) {
  MirrorServer mirror;
  const auto r = runProgram(tocata::test::installerPath(), {"--silent", "--dir", "/proc/tocata/arenaplay"},
                            {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("choose another folder"), std::string::npos) << r.err;
  // The folder the user gave, that it cannot be made, and where: not the system's word alone.
  EXPECT_NE(r.err.find("the installation folder /proc/tocata/arenaplay cannot be made: /proc takes no new files"),
            std::string::npos)
      << r.err;
}

// The release documents cannot be had, so the run ends with their code (the built-in copy that
// stood in could not be downloaded either, but that follows from the documents).
TEST(SilentInstall, WithTheMirrorDownTheDocumentsCodeEndsTheRun) {
  ScratchDir home;
  // Every service on a loopback port where nothing listens.
  std::ofstream(home / "deployment.json") << R"({"updateHost": "https://127.0.0.1:9", "releaseFileHost": "https://127.0.0.1:9",
    "secondUpdateHost": "https://127.0.0.1:9", "messageServiceHost": "https://127.0.0.1:9",
    "gamePackageHostA": "https://127.0.0.1:9", "gamePackageHostB": "https://127.0.0.1:9",
    "httpDnsServer": "127.0.0.1:9", "analyticsHost": "127.0.0.1", "analyticsPort": 9})";
  const auto r = runProgram(tocata::test::installerPath(), {"--silent", "--dir", (home / "arenaplay").string(), "--retries", "1"},
                            {"TOCATA_DEPLOYMENT=" + (home / "deployment.json").string()});
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_NE(r.err.find("the release documents could not be read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("check the network connection"), std::string::npos) << r.err;
}

TEST(SilentInstall, TooLittleFreeSpaceEndsWithItsCodeBeforeAnyDownload) {
  MirrorServer mirror;
  ScratchDir target;
  const auto game = mirror.info()["release"]["game"];
  // A package announced far larger than any disk here.
  mirror.writeDocument("/pl/up1_patchlist_prodkx7",
                       R"({"2.0": {"game_url": ")" + game["game_url"].get<std::string>() + R"(", "md5": ")" +
                           game["md5"].get<std::string>() + R"(", "big_version": "2.0", "size": 1000000000000000}})");
  const auto r = runProgram(tocata::test::installerPath(), installerArguments(target / "arenaplay"), {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 6) << r.err;
  EXPECT_NE(r.err.find("not enough free space"), std::string::npos) << r.err;
  EXPECT_EQ(mirror.requests("/files/"), 0);
}
