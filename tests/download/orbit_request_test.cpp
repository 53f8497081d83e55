// The texts the SDK engine sends and how it reads the SDK's notifications. The engine here has
// no SDK library to load (its folder is empty), so notifications are handed to it directly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "download/c_orbit_download.h"
#include "download/orbit_request.h"
#include "engine_recorder.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace tocata::download {
namespace {

using Json = nlohmann::json;

// Only size and md5 vary, and the text is parsed back so the checks can look up single fields by
// key.
Json requestFor(std::uint64_t size, const std::string& md5) {
  OrbitDownloadRequest r;
  r.url = "https://files.example.test/pkg.zip";
  r.filePath = "/games/pkg.zip";
  r.size = size;
  r.md5 = md5;
  r.downloadId = 4242;
  return Json::parse(orbitDownloadRequestText(r));
}

TEST(OrbitRequest, TextIsCompactSortedAndComplete) {
  OrbitDownloadRequest r;
  r.url = "https://files.example.test/pkg.zip";
  r.filePath = "/games/\xC3\xA9t\xC3\xA9/pkg.zip";
  r.size = 100;
  r.md5 = "0123456789abcdef0123456789abcdef";
  r.downloadId = 77;
  // Keys come out sorted, every value is a string, "size" is "0" although r.size is 100, and the
  // file path's UTF-8 bytes pass through unescaped.
  EXPECT_EQ(orbitDownloadRequestText(r),
            R"({"callback_interval":"1500","connect_timeout":"60000","downfile":[{"filepath":"/games/)"
            "\xC3\xA9t\xC3\xA9"
            R"(/pkg.zip","first":"","last":"","md5":"0123456789abcdef0123456789abcdef","size":"0",)"
            R"("targeturl":"https://files.example.test/pkg.zip"}],"downloadid":"77","isrenew":"false",)"
            R"("logopen":"true","methodId":"download","netlimit":"0","oversea":"0","priority":"0",)"
            R"("priority_task":"false","projectid":"up1","ramlimit":"33554432","rammode":"false",)"
            R"("retry":"5","threadnum":"3","type":"patch","wifionly":"false"})");
  EXPECT_STREQ(kOrbitQueueClearRequest, R"({"methodId":"downloadqueueclear"})");
  EXPECT_STREQ(kOrbitCancelRequest, R"({"methodId":"downloadcancel"})");
}

TEST(OrbitRequest, ConnectionsFollowTheSizeAndAnEmptyMd5IsNotChecked) {
  struct Case {
    std::uint64_t size;
    // The cases put the switch strictly above 1 GiB: (1<<30)+1 and 2<<30 get 5 connections, 1<<30
    // and 0 get 3.
    const char* threads;
  } cases[] = {{2ull << 30, "5"}, {(1ull << 30) + 1, "5"}, {1ull << 30, "3"}, {0, "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(requestFor(c.size, "")["threadnum"], c.threads);
  }
  // An empty digest is sent as "NotMD5"; a given one goes through as written, case kept.
  EXPECT_EQ(requestFor(10, "")["downfile"][0]["md5"], "NotMD5");
  EXPECT_EQ(requestFor(10, "ABC")["downfile"][0]["md5"], "ABC");
}

class OrbitNotifications : public ::testing::Test {
 protected:
  // The folder is empty, so this start fails on the missing library and leaves one "failed" report
  // before each test body runs.
  void SetUp() override { engine.start("https://127.0.0.1:1/pkg.zip", path, 10, ""); }
  test::ScratchDir noSdk;
  test::EngineRecorder recorder;
  // Declared after noSdk and recorder, so both exist when the engine is built from their address
  // and path.
  COrbitDownload engine{&recorder, &recorder, noSdk.path()};
  std::u16string path = u"/games/pkg.zip";
  // The name the engine uses in its finished report, derived from the same UTF-16 path.
  std::string name = platform::utf16ToLocale(path);
};

TEST_F(OrbitNotifications, WithoutItsLibraryTheEngineFails) {
  EXPECT_FALSE(engine.sdkAvailable());
  EXPECT_FALSE(engine.sdkError().empty());
  ASSERT_TRUE(recorder.waitForReports(1));
  EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
}

TEST_F(OrbitNotifications, EventsMapOntoFinishedOrFailed) {
  // Takes the setup's failure out of the way before the cases are fed in.
  ASSERT_TRUE(recorder.waitForReports(1));  // the missing library
  struct Case {
    const char* json;
    const char* report;  // nullptr: nothing happens
  } cases[] = {
      {R"({"downloadid":"1","code":0,"filename":"__DOWNLOAD_END__"})", nullptr},
      {R"({"downloadid":"1","code":0,"filename":"pkg.zip"})", "finished"},
      {R"({"downloadid":"1","code":-1,"filename":"pkg.zip"})", "finished"},
      {R"({"downloadid":"1","filename":"pkg.zip"})", "failed"},  // no code: 11
      {R"({"downloadid":"1","code":4,"filename":"__DOWNLOAD_START__"})", "failed"},
      {R"({"downloadid":"1","code":0.5,"filename":"pkg.zip"})", "finished"},  // truncated to 0
      {R"({"downloadid":"1","code":-1.5,"filename":"pkg.zip"})", "finished"},  // truncated to -1
      {R"({"downloadid":"1","code":2.9,"filename":"pkg.zip"})", "failed"},
      {R"({"code":0,"filename":"pkg.zip"})", nullptr},
      {R"({"downloadid":"","code":3})", nullptr},
      {R"({"downloadid":1,"code":0,"filename":"pkg.zip"})", nullptr},  // wrong type: ignored
      {R"({"downloadid":"1","code":"0","filename":"pkg.zip"})", nullptr},
      {R"(["downloadid"])", nullptr},
      {R"({"downloadid":"1",)", nullptr},
  };
  const char* markers[] = {"__DOWNLOAD_START__",       "__DOWNLOAD_CONFIG__", "__DOWNLOAD_END__",
                           "__DOWNLOAD_LOCAL_CHECK__", "__DOWNLOAD_RETRY__",  "__DOWNLOAD_REQUEST_START__",
                           "__DOWNLOAD_QUEUE_CLEAR__"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    recorder.clear();
    engine.handleEvent(c.json);
    std::vector<std::string> expected;
    if (c.report != nullptr) expected.push_back(c.report == std::string("finished") ? "finished:" + name : c.report);
    EXPECT_EQ(recorder.reports(), expected);
  }
  // With code 0, none of these markers turns into a report.
  for (const char* marker : markers) {
    SCOPED_TRACE(marker);
    recorder.clear();
    engine.handleEvent(Json{{"downloadid", "9"}, {"code", 0}, {"filename", marker}}.dump().c_str());
    EXPECT_TRUE(recorder.reports().empty());
  }
}

TEST_F(OrbitNotifications, ProgressMapsOntoPercentAndSpeed) {
  struct Case {
    const char* json;
    bool reported;
    int percent;
    int speed;
  } cases[] = {
      {R"({"downloadid":"1","progress":0.5,"speed":2048})", true, 50, 2048},
      {R"({"downloadid":"1","progress":0.999,"speed":true})", true, 99, 1},
      {R"({"downloadid":"1"})", true, 0, 0},
      {R"({"progress":0.5,"speed":2048})", false, 0, 0},
      {R"({"downloadid":"1","progress":"0.5"})", false, 0, 0},
      {R"(not json)", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    recorder.clear();
    engine.handleProgress(c.json);
    auto progress = recorder.progress();
    ASSERT_EQ(progress.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    EXPECT_EQ(progress[0].percent, c.percent);
    EXPECT_EQ(progress[0].speed, c.speed);
    EXPECT_EQ(progress[0].name, name);
  }
}

}  // namespace
}  // namespace tocata::download
