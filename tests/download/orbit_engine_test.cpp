// The SDK engine driving our download SDK library (loaded from the build's bin folder) against
// nginx on loopback.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/deployment.h"
#include "download/c_orbit_download.h"
#include "engine_recorder.h"
#include "platform/text.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/wait_until.h"

namespace tocata::download {
namespace {

namespace fs = std::filesystem;

using tocata::test::readFile;

std::string md5Of(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

class OrbitEngine : public ::testing::Test {
 protected:
  void useServer(const test::NginxServer& server) {
    core::DeploymentSettings settings = core::deploymentSettings();
    settings.caFile = server.certificates().caCert.string();
    core::setDeploymentSettings(settings);
  }
  std::u16string path() const { return platform::utf8ToUtf16(target.string()); }
  std::string name() const { return platform::utf16ToLocale(path()); }

  fs::path sdkFolder = test::binaryDir() / "bin";
  test::ScratchDir work;
  fs::path target = work / "games" / "pkg.zip";
  test::EngineRecorder recorder;
};

TEST_F(OrbitEngine, DownloadsThroughTheSdkWithSeveralConnections) {
  test::NginxServer server;
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 3'000'001, 3);
  const std::string content = readFile(server.root() / "pkg.zip");

  COrbitDownload engine(&recorder, &recorder, sdkFolder);
  ASSERT_TRUE(engine.sdkAvailable()) << engine.sdkError();
  engine.start(server.url("/pkg.zip"), path(), content.size(), md5Of(content));
  EXPECT_EQ(engine.connectionCount(), 1);  // a request is outstanding
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"finished:" + name()});
  EXPECT_EQ(engine.connectionCount(), 0);
  EXPECT_EQ(readFile(target), content);
  // "threadnum" 3: the file came in three ranged requests.
  int ranged = 0;
  for (const auto& entry : server.accessLog()) {
    if (entry.method == "GET" && entry.range != "-") ++ranged;
  }
  EXPECT_EQ(ranged, 3);
  ASSERT_FALSE(recorder.progress().empty());
  EXPECT_EQ(recorder.progress().back().percent, 100);
}

TEST_F(OrbitEngine, FailuresReachTheControllerAsEngineFailed) {
  test::NginxServer server;
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 10'000);
  // A file where the download's folder would be: nothing can be written under it.
  std::ofstream(work / "blocked") << "a file, not a folder";
  struct Case {
    const char* name;
    std::string path;
    std::string md5;
    fs::path target;
    FailureKind kind;  // what the engine says it met; a bad digest is the check's to tell
  } cases[] = {
      {"missing file", "/absent.zip", "", target, FailureKind::notFound},
      {"digest mismatch", "/pkg.zip", "00000000000000000000000000000000", target, FailureKind::none},
      {"unwritable file", "/pkg.zip", "", work / "blocked" / "pkg.zip", FailureKind::cannotWrite},
  };
  COrbitDownload engine(&recorder, &recorder, sdkFolder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.clear();
    engine.start(server.url(c.path), platform::utf8ToUtf16(c.target.string()), 10'000, c.md5);
    ASSERT_TRUE(recorder.waitForReports(1));
    EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
    EXPECT_FALSE(fs::exists(c.target));
    const EngineFailure failure = engine.failure();
    EXPECT_EQ(failure.kind, c.kind) << failureKindText(failure.kind) << ": " << failure.text;
    if (c.kind == FailureKind::cannotWrite) {
      EXPECT_NE(failure.text.find(c.target.string()), std::string::npos) << failure.text;
    }
  }
}

// A report that throws on the SDK's thread (out of memory, say) fails that download, which the
// engine hears as any failure, instead of ending the process; the SDK serves the next download.
TEST_F(OrbitEngine, AReportThatThrowsFailsTheDownloadNotTheProcess) {
  test::NginxServer server({std::nullopt, "2m"});
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 3'000'000, 4);
  const std::string content = readFile(server.root() / "pkg.zip");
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
  COrbitDownload engine(&throwing, &throwing, sdkFolder);
  ASSERT_TRUE(engine.sdkAvailable()) << engine.sdkError();
  engine.start(server.url("/pkg.zip"), path(), content.size(), md5Of(content));
  ASSERT_TRUE(throwing.waitForReports(1));
  EXPECT_EQ(throwing.reports(), std::vector<std::string>{"failed"});
  EXPECT_NE(engine.lastProblem().find("the report failed"), std::string::npos) << engine.lastProblem();

  engine.start(server.url("/pkg.zip"), path(), content.size(), md5Of(content));
  ASSERT_TRUE(throwing.waitForReports(2));
  EXPECT_EQ(throwing.reports().back(), "finished:" + name());
  EXPECT_EQ(readFile(target), content);
}

// An address the engine refuses is reported as a failure from a thread of the engine's own; a
// receiver that throws there ends neither the process nor the engine, which says so again on
// the next start.
TEST_F(OrbitEngine, AFailureReportThatThrowsOnTheEnginesThreadIsContained) {
  class ThrowingRecorder : public test::EngineRecorder {
   public:
    void onEngineFailed() override {
      if (!thrown_.exchange(true)) throw std::runtime_error("the report failed");
      EngineRecorder::onEngineFailed();
    }

   private:
    std::atomic<bool> thrown_{false};
  };
  ThrowingRecorder throwing;
  COrbitDownload engine(&throwing, &throwing, sdkFolder);
  engine.start("http://127.0.0.1:1/pkg.zip", path(), 1000, "");  // plain http: refused
  engine.start("http://127.0.0.1:1/pkg.zip", path(), 1000, "");  // joins the first report's thread
  ASSERT_TRUE(throwing.waitForReports(1));
  EXPECT_EQ(throwing.reports(), std::vector<std::string>{"failed"});
}

TEST_F(OrbitEngine, StopEndsTheTransfers) {
  test::NginxServer server({std::nullopt, "100k"});
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 5'000'000);

  COrbitDownload engine(&recorder, &recorder, sdkFolder);
  engine.start(server.url("/pkg.zip"), path(), 5'000'000, "");
  ASSERT_TRUE(recorder.waitForProgress(1));
  engine.stop();
  EXPECT_EQ(engine.connectionCount(), 0);
  // The SDK drops its connections; nginx logs each request once the client has gone.
  const auto loggedGets = [&] {
    std::size_t gets = 0;
    for (const auto& entry : server.accessLog()) gets += entry.method == "GET" ? 1u : 0u;
    return gets;
  };
  EXPECT_TRUE(test::waitUntil([&] { return loggedGets() >= 3; }));
  const std::size_t logged = loggedGets();
  EXPECT_EQ(logged, 3u);
  const auto size = fs::file_size(target);
  // The SDK runs its downloads one after another on one thread: once a later download has
  // finished, the stopped one has ended for good, so anything it still did would show by now.
  test::writeDataFile(server.root() / "later.zip", 10'000, 2);
  const fs::path later = work / "games" / "later.zip";
  engine.start(server.url("/later.zip"), platform::utf8ToUtf16(later.string()), 10'000, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(readFile(later), readFile(server.root() / "later.zip"));
  EXPECT_EQ(fs::file_size(target), size);
  EXPECT_LT(size, 5'000'000u);
  EXPECT_LT(server.bytesSent("/pkg.zip"), 5'000'000u);
  std::size_t stoppedRequests = 0;
  for (const auto& entry : server.accessLog()) {
    if (entry.method == "GET" && entry.uri == "/pkg.zip") ++stoppedRequests;
  }
  EXPECT_EQ(stoppedRequests, logged) << "no new request for the stopped download";
  // The stopped download reported nothing: the one report is the later download's.
  EXPECT_EQ(recorder.reports(),
            std::vector<std::string>{"finished:" + platform::utf16ToLocale(platform::utf8ToUtf16(later.string()))});
}

TEST_F(OrbitEngine, ARedirectToPlainHttpIsNotFollowed) {
  test::TestServer plain(test::TestServer::Options{.plain = true});
  plain.reset(R"({"/pkg.zip": {"body": "0123456789"}})");
  test::TestServer server;
  server.reset(R"({"/pkg.zip": {"redirect": ")" + plain.url("/pkg.zip") + R"("}})");
  core::DeploymentSettings settings = core::deploymentSettings();
  settings.caFile = server.certificates().caCert.string();
  core::setDeploymentSettings(settings);

  COrbitDownload engine(&recorder, &recorder, sdkFolder);
  engine.start(server.url("/pkg.zip"), path(), 10, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
  EXPECT_EQ(plain.count("/pkg.zip"), 0);
}

TEST_F(OrbitEngine, AnEngineMadeBeforeTheOldOneEndsStillHearsTheSdk) {
  // A renewal makes the new engine first and ends the old one afterwards; the SDK has one
  // listener for the process.
  test::NginxServer server;
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 20'000);
  test::EngineRecorder oldRecorder;
  auto old = std::make_unique<COrbitDownload>(&oldRecorder, &oldRecorder, sdkFolder);
  COrbitDownload engine(&recorder, &recorder, sdkFolder);
  old.reset();
  engine.start(server.url("/pkg.zip"), path(), 20'000, "");
  ASSERT_TRUE(recorder.waitForReports(1)) << "the engine never heard the end of its download";
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"finished:" + name()});
  EXPECT_EQ(readFile(target), readFile(server.root() / "pkg.zip"));
  EXPECT_TRUE(oldRecorder.reports().empty());
}

TEST_F(OrbitEngine, ResumeStartsTheFileAgain) {
  test::NginxServer server;
  useServer(server);
  test::writeDataFile(server.root() / "pkg.zip", 20'000);
  COrbitDownload engine(&recorder, &recorder, sdkFolder);
  engine.start(server.url("/absent.zip"), path(), 20'000, "");
  ASSERT_TRUE(recorder.waitForReports(1));
  fs::copy_file(server.root() / "pkg.zip", server.root() / "absent.zip");
  engine.resume(true);
  ASSERT_TRUE(recorder.waitForReports(2));
  EXPECT_EQ(recorder.reports().back(), "finished:" + name());
  EXPECT_EQ(readFile(target), readFile(server.root() / "pkg.zip"));
}

}  // namespace
}  // namespace tocata::download
