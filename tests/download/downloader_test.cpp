#include "download/downloader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "download/resume_record.h"
#include "download/segment_layout.h"
#include "download_test_support.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/wait_until.h"

namespace tocata::download {
namespace {

using namespace std::chrono_literals;
using testing::md5OfFile;
using testing::RecordingController;
using testing::u16;

using tocata::test::readFile;
DownloaderOptions withProcessors(unsigned processors) {
  DownloaderOptions options;
  options.processors = processors;
  return options;
}

// Answers every connection loss with resume(true) from its own thread, as the controller and
// window do within the retry budget.
class AutoResume {
 public:
  AutoResume(RecordingController& controller, IDownload& engine)
      : thread_([this, &controller, &engine] {
          int handled = 0;
          while (!done_) {
            if (controller.waitFor([&] { return controller.lost > handled || done_; }, 1s)) {
              if (done_) break;
              handled = controller.read(controller.lost);
              engine.resume(true);
            }
          }
        }) {}
  ~AutoResume() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class NginxDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::trustCa(nginx.certificates().caCert); }
  test::ScratchDir dir;
  test::NginxServer nginx;
};

TEST_F(NginxDownloadTest, AsksForTheLaidOutRangesAndCompletesAgainWithoutARequest) {
  test::writeDataFile(nginx.root() / "pkg.bin", 10000);
  const auto expectedMd5 = md5OfFile(nginx.root() / "pkg.bin");
  const auto target = dir / "pkg.bin";
  {
    RecordingController controller;
    Downloader engine(&controller, &controller, withProcessors(8));
    engine.start(nginx.url("/pkg.bin"), u16(target), 10000, "");
    ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
    EXPECT_EQ(engine.connectionCount(), 3);
    EXPECT_EQ(controller.read(controller.lastBytes), 10000u);  // the overlap byte is not counted twice
    EXPECT_EQ(controller.read(controller.finishedName), target.string());
    EXPECT_EQ(controller.read(controller.lost), 0);
  }
  EXPECT_EQ(md5OfFile(target), expectedMd5);
  ASSERT_TRUE(nginx.waitForLoggedRequests(4));  // the probe and three segments
  std::vector<std::string> ranges;
  for (const auto& entry : nginx.accessLog()) {
    if (entry.method == "GET") ranges.push_back(entry.range);
  }
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-3333", "bytes=3333-6666", "bytes=6666-10000"}));

  const auto record = readResumeRecord(resumeRecordPath(u16(target)));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->rangeSupport);
  for (const auto& segment : record->segments) EXPECT_TRUE(segment.finished);

  // The record says everything is there: the next start reports the bytes and completes.
  const auto requestsBefore = nginx.accessLog().size();
  RecordingController again;
  Downloader engine(&again, &again, withProcessors(8));
  engine.start(nginx.url("/pkg.bin"), u16(target), 10000, "");
  ASSERT_TRUE(again.waitFor([&] { return again.finished == 1; }));
  EXPECT_EQ(again.read(again.lastBytes), 10000u);
  EXPECT_EQ(nginx.accessLog().size(), requestsBefore);
  EXPECT_EQ(md5OfFile(target), expectedMd5);
}

TEST_F(NginxDownloadTest, UnknownSizeIsOneUnrangedSegment) {
  test::writeDataFile(nginx.root() / "any.bin", 70001);
  const auto target = dir / "any.bin";
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(8));
  engine.start(nginx.url("/any.bin"), u16(target), 0, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  EXPECT_EQ(engine.connectionCount(), 1);
  EXPECT_EQ(md5OfFile(target), md5OfFile(nginx.root() / "any.bin"));
  ASSERT_TRUE(nginx.waitForLoggedRequests(1));
  // A wrong second request (a probe, a second segment) would be logged by now or soon; nothing
  // tells that none is coming, so this watch is sat through.
  EXPECT_FALSE(test::waitUntil([&] { return nginx.accessLog().size() > 1; }, 200ms));
  const auto log = nginx.accessLog();
  ASSERT_EQ(log.size(), 1u);  // no probe either: nothing to split
  EXPECT_EQ(log[0].range, "-");
}

TEST_F(NginxDownloadTest, AnUnwritableTargetEndsTheEngineWithTheCauseNotAFinishedFile) {
  test::writeDataFile(nginx.root() / "pkg.bin", 10000);
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(2));
  const std::filesystem::path target = dir / "missing-folder" / "pkg.bin";
  engine.start(nginx.url("/pkg.bin"), u16(target), 10000, "");
  // No retry can make the file: the engine gives up with the file and the system's words.
  ASSERT_TRUE(controller.waitFor([&] { return controller.engineFailed == 1; }));
  EXPECT_EQ(engine.failure(),
            (EngineFailure{FailureKind::cannotWrite, "cannot write " + target.string() + ": No such file or directory"}));
  engine.stop();
  EXPECT_EQ(controller.read(controller.finished), 0);
  EXPECT_EQ(controller.read(controller.lost), 0);
  EXPECT_EQ(controller.read(controller.lastBytes), 0u);
}

TEST_F(NginxDownloadTest, AWriteTheSystemRefusesEndsTheEngineWithTheCause) {
  // A file of the right size from an earlier run is written into as it is, and this process may
  // write no file past 4 KiB (SIGXFSZ ignored, so the writes fail with EFBIG): the segments
  // after the first fail on their writes, not on the network.
  test::writeDataFile(nginx.root() / "pkg.bin", 30000);
  const std::filesystem::path target = dir / "pkg.bin";
  test::writeDataFile(target, 30000);
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(3));
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  engine.start(nginx.url("/pkg.bin"), u16(target), 30000, "");
  const bool failed = controller.waitFor([&] { return controller.engineFailed == 1; });
  engine.stop();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_TRUE(failed);
  EXPECT_EQ(engine.failure(), (EngineFailure{FailureKind::cannotWrite, "cannot write " + target.string() + ": File too large"}));
  EXPECT_EQ(controller.read(controller.finished), 0);
}

class FaultDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::trustCa(server.certificates().caCert);
    test::writeDataFile(dir / "source.bin", kSize);
    content = readFile(dir / "source.bin");
  }
  void route(const std::string& options) {
    server.setRoutes(R"({"/f.bin": {"file": ")" + (dir / "source.bin").string() + "\"" +
                     (options.empty() ? "" : ", " + options) + "}}");
  }
  // A record from an earlier run: three ranged segments, nothing written, target present, so
  // no probe is made and every request below is a segment's.
  void writeFreshRecord() {
    ResumeRecord record;
    record.rangeSupport = true;
    record.size = kSize;
    record.url = server.url("/f.bin");
    record.targetPath = u16(target);
    record.segments = layoutSegments(record.targetPath, kSize, true, 3);
    ASSERT_TRUE(writeResumeRecord(record));
    std::ofstream(target, std::ios::binary) << std::string(kSize, '\0');
  }
  std::size_t getRequests() const {
    const auto requests = server.requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r["method"] == "GET";
    }));
  }

  static constexpr std::size_t kSize = 300000;
  test::ScratchDir dir;
  test::TestServer server;
  std::string content;
  std::filesystem::path target = dir / "f.bin";
};

TEST_F(FaultDownloadTest, ServerWithoutRangesGivesOneUnrangedSegment) {
  route(R"("ignore_ranges": true)");
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(8));
  engine.start(server.url("/f.bin"), u16(target), kSize, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  EXPECT_EQ(engine.connectionCount(), 1);
  EXPECT_EQ(readFile(target), content);
  for (const auto& request : server.requests()) {
    if (request["method"] == "GET") {
      EXPECT_FALSE(request["headers"].contains("Range")) << request.dump();
    }
  }
  const auto record = readResumeRecord(resumeRecordPath(u16(target)));
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->rangeSupport);
}

TEST_F(FaultDownloadTest, AnUnrangedRetryRewritesFromTheFirstByte) {
  // Without ranges a retry brings the whole body again; it must land at offset 0, not after
  // the bytes the broken attempt left.
  route(R"("ignore_ranges": true, "drop_after_bytes": 100000, "drop_requests": 2)");
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(8));
  {
    AutoResume resumer(controller, engine);
    engine.start(server.url("/f.bin"), u16(target), kSize, "");
    ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  }
  EXPECT_GE(controller.read(controller.lost), 1);
  EXPECT_EQ(controller.read(controller.lastBytes), kSize);
  EXPECT_EQ(readFile(target), content);
}

TEST_F(FaultDownloadTest, InterruptedSeveralTimesCompletesThroughResume) {
  // The first five requests break off after 40 000 bytes each.
  route(R"("drop_after_bytes": 40000, "drop_requests": 5)");
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(3));
  controller.engineToAsk = &engine;  // must not deadlock
  {
    AutoResume resumer(controller, engine);
    engine.start(server.url("/f.bin"), u16(target), kSize, "");
    ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  }
  EXPECT_GE(controller.read(controller.lost), 3);
  EXPECT_GE(controller.read(controller.restored), 1);
  EXPECT_EQ(controller.read(controller.lastBytes), kSize);
  EXPECT_EQ(md5OfFile(target), md5OfFile(dir / "source.bin"));
}

TEST_F(FaultDownloadTest, WrongAnswersAreNeverWrittenAsData) {
  const struct {
    const char* name;
    std::string options;
    bool recovers;  // later requests get the right answer
  } cases[] = {
      {"whole file instead of the range", R"("ignore_ranges": true)", false},
      {"error page for a range", R"("fail_requests": [1, 2, 3, 4, 5, 6], "fail_status": 503)", false},
      {"500 to the first three requests", R"("fail_requests": [1, 2, 3])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    route(c.options);
    writeFreshRecord();
    RecordingController controller;
    Downloader engine(&controller, &controller, withProcessors(3));
    engine.start(server.url("/f.bin"), u16(target), kSize, "");
    // All three segments fail before any decision and wait for it.
    ASSERT_TRUE(controller.waitFor([&] { return controller.lost == 3; }));
    // Nobody retries without a decision. Nothing tells that no retry is coming, so this watch
    // is sat through; it ends early when one shows.
    EXPECT_FALSE(test::waitUntil([&] { return getRequests() > 3; }, 200ms));
    EXPECT_EQ(readFile(target), std::string(kSize, '\0'));
    EXPECT_EQ(controller.read(controller.lastBytes), 0u);
    const auto record = readResumeRecord(resumeRecordPath(u16(target)));
    ASSERT_TRUE(record);
    for (const auto& segment : record->segments) EXPECT_FALSE(segment.finished);
    if (c.recovers) {
      engine.resume(true);  // one decision releases all three
      ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
      EXPECT_EQ(readFile(target), content);
    } else {
      engine.resume(false);
      engine.stop();
      EXPECT_EQ(controller.read(controller.finished), 0);
      EXPECT_EQ(readFile(target), std::string(kSize, '\0'));
    }
  }
}

TEST_F(FaultDownloadTest, AStalledTransferFailsAndStopEndsOneInProgress) {
  route(R"("stall_after_bytes": 20000, "stall_seconds": 3600)");
  writeFreshRecord();
  DownloaderOptions options = withProcessors(3);
  options.lowSpeedTimeSeconds = 1;  // the stall rule, shortened for the test
  RecordingController controller;
  Downloader engine(&controller, &controller, options);
  engine.start(server.url("/f.bin"), u16(target), kSize, "");
  // Every answer stalls after 20 000 bytes, a fifth of a segment.
  // (libcurl judges the speed over its last few seconds, so this takes about five.)
  ASSERT_TRUE(controller.waitFor([&] { return controller.lost >= 1; }));
  EXPECT_EQ(controller.read(controller.finished), 0);
  engine.resume(true);
  // The retries stall again (every answer so far is in its stall, the first three still
  // sleeping on the server's side); stop must end them without waiting for the stall rule.
  ASSERT_TRUE(test::waitUntil([&] {
    const std::size_t requests = getRequests();
    return requests >= 4 && static_cast<std::size_t>(server.stalled()) >= requests;
  }));
  engine.stop();
  EXPECT_EQ(controller.read(controller.finished), 0);
}

TEST_F(FaultDownloadTest, NeverWritesPastTheDeclaredSize) {
  // The server goes on sending after the file (or after each range) and never closes: the
  // bytes past the declared size are refused and the attempt fails; the file keeps its size.
  const struct {
    const char* name;
    std::string options;
    int segments;
  } cases[] = {
      {"whole file without a length", R"("ignore_ranges": true, "no_content_length": true)", 1},
      {"ranges without a length", R"("no_content_length": true)", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    route(c.options + R"(, "endless": true, "rate_bytes_per_second": 500000)");
    std::filesystem::remove(target);
    std::filesystem::remove(dir / "f.bin.cfg");
    RecordingController controller;
    Downloader engine(&controller, &controller, withProcessors(3));
    engine.start(server.url("/f.bin"), u16(target), kSize, "");
    // Every segment fails once and waits for a decision that never comes.
    const bool failed = controller.waitFor([&] { return controller.lost == c.segments; }, 20s);
    engine.stop();
    EXPECT_TRUE(failed);
    EXPECT_EQ(controller.read(controller.finished), 0);
    EXPECT_EQ(std::filesystem::file_size(target), kSize);
    EXPECT_EQ(md5OfFile(target), md5OfFile(dir / "source.bin"));
  }
}

TEST_F(FaultDownloadTest, ATransferBelowTheLowestSpeedIsAConnectionLoss) {
  // A steady drip of 200 bytes a second: never silent, never fast enough to finish.
  route(R"("rate_bytes_per_second": 200, "chunk_bytes": 50)");
  writeFreshRecord();
  DownloaderOptions options = withProcessors(3);
  options.lowSpeedTimeSeconds = 2;  // shortened for the test; the speed limit is the default
  RecordingController controller;
  Downloader engine(&controller, &controller, options);
  engine.start(server.url("/f.bin"), u16(target), kSize, "");
  const bool failed = controller.waitFor([&] { return controller.lost == 3; }, 30s);
  engine.stop();
  EXPECT_TRUE(failed);
  EXPECT_EQ(controller.read(controller.finished), 0);
}

TEST_F(FaultDownloadTest, ARedirectToPlainHttpIsNotFollowed) {
  test::TestServer plain(test::TestServer::Options{.plain = true});
  plain.reset(R"({"/f.bin": {"body": "0123456789"}})");
  server.reset(R"({"/f.bin": {"redirect": ")" + plain.url("/f.bin") + R"("}})");
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(3));
  engine.start(server.url("/f.bin"), u16(target), 10, "");
  const bool failed = controller.waitFor([&] { return controller.lost >= 1 || controller.finished > 0; }, 20s);
  engine.stop();
  EXPECT_TRUE(failed);
  EXPECT_EQ(controller.read(controller.finished), 0);
  EXPECT_EQ(plain.count("/f.bin"), 0);
}

TEST_F(FaultDownloadTest, ARecordThatCannotBeWrittenLeavesNothingBesideTheFile) {
  // A folder holds the record's name: the download goes on without a record (it only serves a
  // later resume; the digest check covers a file without one) and leaves no temporary behind.
  route("");
  std::filesystem::create_directory(dir / "f.bin.cfg");
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(3));
  engine.start(server.url("/f.bin"), u16(target), kSize, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  EXPECT_EQ(md5OfFile(target), md5OfFile(dir / "source.bin"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "f.bin.cfg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin.cfg.part"));
}

// A 404 is not a lost connection: no retry brings the file. The engine gives up once, with the
// reason, writes nothing, and leaves nothing behind when it goes.
TEST_F(FaultDownloadTest, AFileTheServerDoesNotHaveEndsTheEngineWithTheReason) {
  route(R"("range_404": true)");
  writeFreshRecord();  // ranged segments, as a probe that was answered would give
  RecordingController controller;
  auto engine = std::make_unique<Downloader>(&controller, &controller, withProcessors(3));
  engine->start(server.url("/f.bin"), u16(target), kSize, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.engineFailed >= 1; }));
  // The other segments are answered 404 too; once the server has had all three, the engine's
  // end joins their threads, so whatever they report has been reported before it is counted.
  ASSERT_TRUE(test::waitUntil([&] { return getRequests() >= 3; }));
  EXPECT_EQ(engine->failure(), (EngineFailure{FailureKind::notFound, "not found (HTTP 404)"}));
  EXPECT_EQ(readFile(target), std::string(kSize, '\0'));
  engine.reset();
  EXPECT_EQ(controller.read(controller.engineFailed), 1);
  EXPECT_EQ(controller.read(controller.lost), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(target.string() + ".cfg"));
}

TEST_F(FaultDownloadTest, StopWhileSegmentsWaitForADecisionReturns) {
  route(R"("fail_requests": [1, 2, 3], "fail_status": 503)");
  writeFreshRecord();
  RecordingController controller;
  auto engine = std::make_unique<Downloader>(&controller, &controller, withProcessors(3));
  engine->start(server.url("/f.bin"), u16(target), kSize, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.lost == 3; }));
  engine->stop();  // would hang here if the waiting segments missed the stop
  engine.reset();
  EXPECT_EQ(controller.read(controller.finished), 0);
}

// A controller whose report of one kind throws once (out of memory, say).
class ThrowingController : public RecordingController {
 public:
  enum class Report { progress, loss, finish };
  explicit ThrowingController(Report report) : report_(report) {}
  void onProgressBytes(std::uint64_t bytes, const std::string& name) override {
    throwOnce(Report::progress);
    RecordingController::onProgressBytes(bytes, name);
  }
  void onConnectionLost() override {
    throwOnce(Report::loss);
    RecordingController::onConnectionLost();
  }
  void onFinished(const std::string& name) override {
    throwOnce(Report::finish);
    RecordingController::onFinished(name);
  }

 private:
  void throwOnce(Report report) {
    if (report == report_ && !thrown_.exchange(true)) throw std::runtime_error("the report failed");
  }
  const Report report_;
  std::atomic<bool> thrown_{false};
};

// A report that throws, on a segment's thread (inside libcurl's write callback too) or on a
// completion thread, fails this engine with the reason instead of ending the process; the
// engine then stops and goes as usual.
TEST_F(FaultDownloadTest, AReportThatThrowsFailsTheEngineNotTheProcess) {
  using Report = ThrowingController::Report;
  const struct {
    const char* name;
    Report report;
    const char* routeOptions;
  } cases[] = {
      {"progress", Report::progress, ""},
      {"connection lost", Report::loss, R"("fail_requests": [1], "fail_status": 503)"},
      {"finished", Report::finish, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset(R"({"/f.bin": {"file": ")" + (dir / "source.bin").string() + "\"" +
                 (*c.routeOptions ? std::string(", ") + c.routeOptions : std::string()) + "}}");
    std::filesystem::remove(target.string() + ".cfg");
    writeFreshRecord();
    ThrowingController controller(c.report);
    auto engine = std::make_unique<Downloader>(&controller, &controller, withProcessors(3));
    engine->start(server.url("/f.bin"), u16(target), kSize, "");
    ASSERT_TRUE(controller.waitFor([&] { return controller.engineFailed >= 1; }));
    EXPECT_EQ(engine->failure(), (EngineFailure{FailureKind::engineFault, "the download failed: the report failed"}));
    engine.reset();
    EXPECT_EQ(controller.read(controller.engineFailed), 1);
  }
}

// A report that stops its own engine from the segment's thread while the controller's thread
// stops it too: nothing joins the thread it runs on, and neither stop waits for the other.
TEST_F(FaultDownloadTest, AReportMayStopItsOwnEngineWhileAnotherThreadStopsIt) {
  route(R"("fail_requests": [1], "fail_status": 503)");
  writeFreshRecord();
  class StoppingController : public RecordingController {
   public:
    void onConnectionLost() override {
      {
        std::unique_lock lock(mutex);
        inReport = true;
        changed.notify_all();
        changed.wait(lock, [&] { return otherStopping; });
      }
      engine->stop();
      RecordingController::onConnectionLost();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool inReport = false;       // guarded by mutex
    bool otherStopping = false;  // guarded by mutex
    IDownload* engine = nullptr;
  };
  StoppingController controller;
  auto engine = std::make_unique<Downloader>(&controller, &controller, withProcessors(3));
  controller.engine = engine.get();
  engine->start(server.url("/f.bin"), u16(target), kSize, "");
  {
    std::unique_lock lock(controller.mutex);
    ASSERT_TRUE(controller.changed.wait_for(lock, 60s, [&] { return controller.inReport; }));
  }
  std::atomic<bool> otherReturned{false};
  std::thread other([&] {
    {
      std::lock_guard lock(controller.mutex);
      controller.otherStopping = true;
    }
    controller.changed.notify_all();
    engine->stop();
    otherReturned = true;
  });
  // Both stops return: the report finishes, and the other thread's stop ends with it.
  const bool reported = controller.waitFor([&] { return controller.lost == 1; });
  if (!reported) other.detach();  // stuck for good: leave it behind rather than hang here
  ASSERT_TRUE(reported);
  other.join();
  EXPECT_TRUE(otherReturned);
  engine.reset();
  EXPECT_EQ(controller.read(controller.finished), 0);
}

TEST_F(FaultDownloadTest, ResumeBeforeTheFirstWaitDoesNotBlock) {
  route(R"("fail_requests": [1])");
  writeFreshRecord();
  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(3));
  engine.resume(true);  // the decision is already there when the first segment fails
  engine.start(server.url("/f.bin"), u16(target), kSize, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  EXPECT_EQ(controller.read(controller.lost), 1);
  EXPECT_EQ(readFile(target), content);
}

TEST_F(FaultDownloadTest, ResumesFromTheRecordAskingOnlyForWhatIsMissing) {
  route("");
  writeFreshRecord();
  auto record = *readResumeRecord(resumeRecordPath(u16(target)));
  // Segment 0 complete, segment 1 half there, segment 2 untouched.
  std::ofstream file(target, std::ios::binary | std::ios::in | std::ios::out);
  const auto& s1 = record.segments[1];
  file.write(content.data(), static_cast<std::streamsize>(s1.start + s1.length / 2));
  file.close();
  record.segments[0].finished = true;
  record.segments[0].seek = record.segments[0].length;
  record.segments[1].seek = s1.length / 2;
  ASSERT_TRUE(writeResumeRecord(record));

  RecordingController controller;
  Downloader engine(&controller, &controller, withProcessors(3));
  engine.start(server.url("/f.bin"), u16(target), kSize, "");
  ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  EXPECT_EQ(readFile(target), content);
  std::vector<std::string> ranges;
  for (const auto& request : server.requests()) {
    if (request["method"] == "GET") ranges.push_back(request["headers"].value("Range", ""));
  }
  std::sort(ranges.begin(), ranges.end());
  const auto& s2 = record.segments[2];
  EXPECT_EQ(ranges, (std::vector<std::string>{
                        "bytes=" + std::to_string(s1.start + s1.length / 2) + "-" + std::to_string(s1.start + s1.length),
                        "bytes=" + std::to_string(s2.start) + "-" + std::to_string(s2.start + s2.length)}));
}

}  // namespace
}  // namespace tocata::download
