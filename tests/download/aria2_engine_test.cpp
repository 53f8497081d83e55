// The external downloader engine with the real aria2c (under the program name the engine looks
// for) against nginx on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/deployment.h"
#include "download/c_aria2_download.h"
#include "engine_recorder.h"
#include "platform/text.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"
#include "support/test_server.h"

namespace tocata::download {
namespace {

namespace fs = std::filesystem;

using tocata::test::readFile;

// Kills this process's children that run the downloader (not nginx, also a child).
int killDownloaderChildren() {
  int killed = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path() / "stat");
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && comm.rfind("Reviravir", 0) == 0) {
      ::kill(std::stoi(pid), SIGKILL);
      ++killed;
    }
  }
  return killed;
}

class Aria2Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_symlink("/usr/bin/aria2c", programDir.path() / CAria2Download::kProgramName);
    fs::create_directories(target.parent_path());
  }
  template <typename Server>
  void useServer(const Server& server) {
    core::DeploymentSettings settings = core::deploymentSettings();
    settings.caFile = server.certificates().caCert.string();
    settings.refererSite = "https://127.0.0.1";
    core::setDeploymentSettings(settings);
  }
  std::string name() const { return platform::utf16ToLocale(path()); }
  std::u16string path() const { return platform::utf8ToUtf16(target.string()); }

  test::ScratchDir programDir;
  test::ScratchDir work;
  fs::path target = work / "games" / "pkg.zip";
  test::EngineRecorder recorder;
};

TEST_F(Aria2Engine, CompletesWithProgressWhileRunningAndReplacesAStaleTarget) {
  test::NginxServer server({std::nullopt, "400k"});
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 2'500'000);
  // A leftover without its control file cannot be continued; kept, its bytes would end up in
  // the result.
  { std::ofstream(target, std::ios::binary) << "stale bytes that are not the package"; }

  CAria2Download engine(&recorder, &recorder, programDir.path());
  engine.start(server.url("/pkg.zip"), path(), 2'500'000, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"finished:" + name()});
  EXPECT_EQ(readFile(target), readFile(server.root() / "pkg.zip"));
  EXPECT_FALSE(fs::exists(target.string() + ".aria2"));
  EXPECT_EQ(engine.connectionCount(), 1);  // stays set after the child ended by itself

  const auto progress = recorder.progress();
  ASSERT_GE(progress.size(), 3u) << "progress must arrive while the child runs";
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].percent, progress[i - 1].percent);
  EXPECT_LT(progress.front().percent, progress.back().percent);
  EXPECT_GT(progress.back().speed, 0);
  EXPECT_EQ(progress.front().name, name());
}

TEST_F(Aria2Engine, KilledChildWithControlFileIsLostThenResumeCompletes) {
  test::NginxServer server({std::nullopt, "300k"});
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 2'000'000, 7);

  CAria2Download engine(&recorder, &recorder, programDir.path());
  engine.start(server.url("/pkg.zip"), path(), 2'000'000, "");
  ASSERT_TRUE(recorder.waitForProgress(2));  // the control file has recorded some progress
  ASSERT_EQ(killDownloaderChildren(), 1);
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"lost"});
  EXPECT_TRUE(fs::exists(target.string() + ".aria2"));
  // The child made one request; nginx logs it once it notices the client has gone.
  ASSERT_TRUE(server.waitForLoggedRequests(1));
  const auto sentBefore = server.bytesSent("/pkg.zip");

  engine.resume(true);
  ASSERT_TRUE(recorder.waitForReports(2));
  EXPECT_EQ(recorder.reports().back(), "finished:" + name());
  EXPECT_EQ(readFile(target), readFile(server.root() / "pkg.zip"));
  // The second child continued from the control file instead of starting over.
  EXPECT_LT(server.bytesSent("/pkg.zip") - sentBefore, 2'000'000u);
}

// A well-formed control file (format version 1, big-endian) for an HTTP download of `total`
// bytes in 1 MiB pieces, none of them done.
std::string controlFileFor(std::uint64_t total) {
  std::string out;
  auto put = [&out](std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const std::uint64_t piece = 1u << 20;
  const std::uint64_t pieces = (total + piece - 1) / piece;
  const std::uint64_t bitfield = (pieces + 7) / 8;
  put(1, 2);  // version
  put(0, 4);  // extension
  put(0, 4);  // no info hash
  put(piece, 4);
  put(total, 8);
  put(0, 8);  // uploaded
  put(bitfield, 4);
  out.append(static_cast<std::size_t>(bitfield), '\0');
  put(0, 4);  // no piece in flight
  return out;
}

TEST_F(Aria2Engine, ADamagedControlFileIsDiscardedAndTheFileStartsAfresh) {
  test::NginxServer server;
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 500'000, 5);
  const struct {
    const char* name;
    std::string control;
  } cases[] = {
      {"not a control file", "garbage"},
      {"empty", ""},
      {"cut short", std::string("\0\1\0\0\0\0\0\0\0\0\0\x10", 12)},
      // The file changed size on the server since its first bytes were fetched.
      {"made for another size", controlFileFor(3'000'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.clear();
    { std::ofstream(target, std::ios::binary) << std::string(20'000, 'x'); }
    { std::ofstream(target.string() + ".aria2", std::ios::binary) << c.control; }
    CAria2Download engine(&recorder, &recorder, programDir.path());
    engine.start(server.url("/pkg.zip"), path(), 500'000, "");
    ASSERT_TRUE(recorder.waitForReports(1));
    EXPECT_EQ(recorder.reports(), std::vector<std::string>{"finished:" + name()});
    EXPECT_TRUE(readFile(target) == readFile(server.root() / "pkg.zip"));
    EXPECT_FALSE(fs::exists(target.string() + ".aria2"));
  }
}

TEST_F(Aria2Engine, ATransferBelowTheLowestSpeedIsALoss) {
  // A steady drip of 200 bytes a second. The child judges the speed after its own start-up
  // time of about ten seconds, which cannot be shortened.
  test::TestServer server;
  useServer(server);
  test::writeDataFile(work / "source.bin", 100'000);
  server.reset(R"({"/pkg.zip": {"file": ")" + (work / "source.bin").string() +
               R"(", "rate_bytes_per_second": 200, "chunk_bytes": 50}})");
  CAria2Download engine(&recorder, &recorder, programDir.path());
  engine.start(server.url("/pkg.zip"), path(), 100'000, "");
  ASSERT_TRUE(recorder.waitForReports(1, std::chrono::seconds(40)));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"lost"});
}

TEST_F(Aria2Engine, UnreachableServerWithoutControlFileFailsTheEngine) {
  test::NginxServer server;
  useServer(server);
  const std::string url = server.url("/pkg.zip");
  // The port of a server that is no longer there.
  const std::string deadUrl = "https://127.0.0.1:1/pkg.zip";
  CAria2Download engine(&recorder, &recorder, programDir.path());
  engine.start(deadUrl, path(), 1000, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
  EXPECT_FALSE(fs::exists(target));
}

// The program drops spaces and tabs at the ends of its option values and cuts them at a line
// end; a folder named so would send the file elsewhere and its MD5 check would blame the server.
TEST_F(Aria2Engine, TheFileLandsWhereItWasAskedOrTheEngineFails) {
  test::NginxServer server;
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 200'000, 3);
  const struct {
    const char* name;
    fs::path target;
    bool downloaded;  // else the engine fails and the next one takes over
  } cases[] = {
      {"a space at the end of the folder's name", work / "games " / "pkg.zip", true},
      {"a tab at the end of the folder's name", work / "tabbed\t" / "pkg.zip", true},
      {"spaces inside the names", work / "my games" / "the pkg.zip", true},
      {"a line end in the folder's name", work / "line\nend" / "pkg.zip", false},
      {"a line end at the end of the folder's name", work / "end\n" / "pkg.zip", false},
      {"a space at the end of the file's name", work / "named" / "pkg.zip ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.clear();
    fs::create_directories(c.target.parent_path());
    const std::u16string path = platform::utf8ToUtf16(c.target.string());
    CAria2Download engine(&recorder, &recorder, programDir.path());
    engine.start(server.url("/pkg.zip"), path, 200'000, "");
    ASSERT_TRUE(recorder.waitForReports(1));
    if (c.downloaded) {
      EXPECT_EQ(recorder.reports(), std::vector<std::string>{"finished:" + platform::utf16ToLocale(path)});
      EXPECT_TRUE(readFile(c.target) == readFile(server.root() / "pkg.zip"));
    } else {
      EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
      const EngineFailure failure = engine.failure();
      EXPECT_EQ(failure.kind, FailureKind::nameRefused) << failureKindText(failure.kind);
      EXPECT_NE(failure.text.find("external downloader"), std::string::npos) << failure.text;
    }
    // Nothing was written anywhere else: the work folder holds only the folders made here and
    // the one file asked for.
    for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
      EXPECT_TRUE(entry.is_directory() || (c.downloaded && entry.path() == c.target)) << entry.path();
    }
    fs::remove(c.target);
  }
}

// A program that says it finished but left no file where it was asked: the engine failed (the
// next one takes over), rather than a finished download whose check blames the server.
TEST_F(Aria2Engine, ACompletionWithoutTheFileFailsTheEngine) {
  test::ScratchDir liar;
  const fs::path program = liar / CAria2Download::kProgramName;
  std::ofstream(program) << "#!/bin/sh\necho '[#1 1KiB/1KiB(100%) CN:1 DL:1KiB]'\necho '(OK):download completed.'\n";
  fs::permissions(program, fs::perms::owner_all);
  CAria2Download engine(&recorder, &recorder, liar.path());
  engine.start("https://127.0.0.1:1/pkg.zip", path(), 1000, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
  const EngineFailure failure = engine.failure();
  EXPECT_EQ(failure.kind, FailureKind::engineFault) << failureKindText(failure.kind);
  EXPECT_NE(failure.text.find(target.string()), std::string::npos) << failure.text;
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(Aria2Engine, MissingProgramFailsTheEngine) {
  test::ScratchDir empty;
  CAria2Download engine(&recorder, &recorder, empty.path());
  engine.start("https://127.0.0.1:1/pkg.zip", path(), 1000, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
  EXPECT_EQ(engine.connectionCount(), 0);
}

TEST_F(Aria2Engine, StopEndsTheChildAndDestructionWaitsForTheRun) {
  test::NginxServer server({std::nullopt, "100k"});
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 3'000'000);
  {
    CAria2Download engine(&recorder, &recorder, programDir.path());
    engine.start(server.url("/pkg.zip"), path(), 3'000'000, "");
    ASSERT_TRUE(recorder.waitForProgress(1));
    EXPECT_EQ(engine.connectionCount(), 1);
    engine.stop();
    EXPECT_EQ(engine.connectionCount(), 0);
  }  // the destructor returns only once the run is over
  EXPECT_EQ(killDownloaderChildren(), 0);
  // A stopped download reports nothing. The destructor has waited for the run, the only
  // sender of reports, so a report sent on the way out is already here.
  EXPECT_TRUE(recorder.reports().empty());
}

// A report that throws (out of memory, say) fails the engine with the reason instead of ending
// the process, and the child it was reading goes with the run.
TEST_F(Aria2Engine, AReportThatThrowsFailsTheEngineAndEndsItsChild) {
  test::NginxServer server({std::nullopt, "100k"});
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 3'000'000);
  class ThrowingRecorder : public test::EngineRecorder {
   public:
    void onProgress(int percent, int speed, const std::string& name) override {
      if (!thrown_.exchange(true)) throw std::runtime_error("the report failed");
      EngineRecorder::onProgress(percent, speed, name);
    }

   private:
    std::atomic<bool> thrown_{false};
  };
  ThrowingRecorder throwing;
  {
    CAria2Download engine(&throwing, &throwing, programDir.path());
    engine.start(server.url("/pkg.zip"), path(), 3'000'000, "");
    ASSERT_TRUE(throwing.waitForReports(1));
    EXPECT_EQ(throwing.reports(), std::vector<std::string>{"failed"});
    EXPECT_EQ(engine.failure(), (EngineFailure{FailureKind::engineFault, "the external downloader failed: the report failed"}));
  }
  EXPECT_EQ(killDownloaderChildren(), 0);
}

// The final report of a run goes out once the run has given up its place: a receiver may start
// the engine's next download from inside it and wait for that download's report.
TEST_F(Aria2Engine, AFinalReportMayStartTheNextDownloadAndWaitForIt) {
  class ChainingRecorder : public test::EngineRecorder {
   public:
    void onEngineFailed() override {
      EngineRecorder::onEngineFailed();
      if (engine == nullptr || chained.exchange(true)) return;
      // Plain http is refused like the first address: no child, no server needed.
      engine->start("http://127.0.0.1:1/next.zip", path, 1000, "");
      nextSeen = waitForReports(2, std::chrono::seconds(30));
      onRetrying();  // marks that the wait is over, after its result is kept
    }
    CAria2Download* engine = nullptr;
    std::u16string path;
    std::atomic<bool> chained{false};
    std::atomic<bool> nextSeen{false};
  };
  ChainingRecorder chaining;
  // Left behind, not destroyed, if a run never returns: destroying it would wait for that run.
  auto* engine = new CAria2Download(&chaining, &chaining, programDir.path());
  chaining.engine = engine;
  chaining.path = path();
  engine->start("http://127.0.0.1:1/first.zip", path(), 1000, "");
  ASSERT_TRUE(chaining.waitForReports(3, std::chrono::seconds(90)));
  EXPECT_TRUE(chaining.nextSeen);
  EXPECT_EQ(chaining.reports(), (std::vector<std::string>{"failed", "failed", "retrying"}));
  delete engine;
}

}  // namespace
}  // namespace tocata::download
