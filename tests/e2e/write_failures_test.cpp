// tocata-installer --silent when its files cannot be written: a file size limit on the process
// (RLIMIT_FSIZE with SIGXFSZ ignored, so writes past it fail with EFBIG) and a small RAM file
// system that fills up while a download is under way (root only; skipped where mounting is
// refused). The run ends with a line that names the file and the system's words and a
// documented exit code; nothing is reported as installed and no launcher is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/release_server.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// Nothing of an installation: no platform, no "installed" line, no launcher anywhere.
void expectNothingInstalled(const fs::path& dir, const fs::path& home, const RunResult& r) {
  EXPECT_FALSE(fs::exists(dir / "Platform.exe"));
  EXPECT_EQ(r.err.find("installed into"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("launcher"), std::string::npos) << r.err;
  for (const fs::path& place : {home / "data" / "applications", home / "Desktop"}) {
    if (!fs::exists(place)) continue;
    for (const auto& entry : fs::directory_iterator(place)) ADD_FAILURE() << "launcher written: " << entry.path();
  }
}

std::string lastLine(const std::string& err) {
  const auto at = err.rfind("tocata-installer: ");
  return at == std::string::npos ? err : err.substr(at);
}

TEST(WriteFailures, AFileSizeLimitEndsTheDownloadWithTheFileAndTheCause) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  // Writes past the limit fail with EFBIG instead of killing the writer; children inherit it.
  ::signal(SIGXFSZ, SIG_IGN);
  ReleaseServer release;
  ScratchDir scratch;
  const struct {
    const char* engine;
    Engines engines;
    nlohmann::json route;
  } cases[] = {
      {"segmented", Engines::segmented, nlohmann::json::object()},
      {"external", Engines::external, nlohmann::json::object()},
      {"sdk", Engines::externalAndSdk, onlyTheSdk()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    const fs::path folder = scratch / c.engine;
    const fs::path staging = folder / "games" / "arenaplay" / ".tocata-downloads";
    release.serve(c.route);
    std::vector<std::string> args{"--fsize=262144", installerWithEngines(folder / "program", c.engines).string()};
    for (const auto& a : silentInstallArguments(staging.parent_path(), {"--no-launch"})) args.push_back(a);
    std::vector<std::string> env = privateDesktop(folder / "home");
    env.push_back(release.mirror().deploymentVariable());
    // Both release files are larger than 256 KiB.
    const RunResult r = runProgram("/usr/bin/prlimit", args, env);
    EXPECT_EQ(r.exitCode, 7) << r.err;
    const std::string last = lastLine(r.err);
    EXPECT_NE(last.find("could not be saved: cannot write " + staging.string() + "/"), std::string::npos) << last;
    EXPECT_NE(last.find("File too large"), std::string::npos) << last;
    // Not a network problem, so no round of retries either.
    EXPECT_EQ(r.err.find("trying again"), std::string::npos) << r.err;
    expectNothingInstalled(staging.parent_path(), folder / "home", r);
  }
}

// A tmpfs of a few megabytes mounted for one test, taken down by the destructor.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& point) : point_(point) {
    fs::create_directories(point_);
    mounted_ = ::mount("tmpfs", point_.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes every byte left, as another program writing there would.
  void fill() const {
    std::ofstream filler(point_ / "filler", std::ios::binary);
    const std::string block(1 << 16, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

 private:
  fs::path point_;
  bool mounted_ = false;
};

TEST(WriteFailures, ADiskThatFillsDuringTheDownloadEndsTheRunWithTheCause) {
  ReleaseServer release;
  ScratchDir scratch;
  // The disk has room for the free-space check; it fills up while the game package's
  // transfer waits in a stall, so the writes after it find it full. The external program
  // writes as the bytes come; the segmented downloader reserved the package's blocks at the
  // start, so for it the next file, the platform's setup program, is the one that cannot be
  // made.
  const struct {
    const char* engine;
    Engines engines;
    const char* says;  // the system's words, or aria2c's for its exit status 9
  } cases[] = {
      {"external", Engines::external, "not enough free space"},
      {"segmented", Engines::segmented, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    const fs::path folder = scratch / c.engine;
    SmallDisk disk(folder / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    release.serve(nlohmann::json::object());
    nlohmann::json game{{"file", (release.mirror().www() / "files" / release.gameName()).string()},
                        {"stall_after_bytes", 65536},
                        {"stall_seconds", 2}};
    release.server().addRoutes(nlohmann::json{{"/files/" + release.gameName(), game}}.dump());

    std::vector<std::string> argv{installerWithEngines(folder / "program", c.engines).string()};
    for (const auto& a : silentInstallArguments(folder / "disk" / "arenaplay", {"--no-launch"})) argv.push_back(a);
    std::vector<std::string> env = privateDesktop(folder / "home");
    env.push_back(release.mirror().deploymentVariable());
    const int pid = spawnProgram(argv, {folder / "out", folder / "err", env});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 600 && release.server().stalled() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(release.server().stalled(), 0) << readFile(folder / "err");
    disk.fill();
    RunResult r;
    r.exitCode = waitForProgram(pid);
    r.err = readFile(folder / "err");
    EXPECT_EQ(r.exitCode, 7) << r.err;
    const std::string last = lastLine(r.err);
    EXPECT_NE(last.find("could not be saved: cannot write " + (folder / "disk").string() + "/"), std::string::npos)
        << last;
    EXPECT_NE(last.find(c.says), std::string::npos) << last;
    expectNothingInstalled(folder / "disk" / "arenaplay", folder / "home", r);
  }
}

}  // namespace
}  // namespace tocata::test
