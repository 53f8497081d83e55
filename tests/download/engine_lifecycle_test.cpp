// What a segmented engine leaves behind when it ends: libcurl's process-wide state belongs to
// the program (its main sets it up once), and the digest the engine offers for the check only
// when the file's close confirmed the bytes. Against nginx on loopback.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "download/downloader.h"
#include "download_test_support.h"
#include "failing_close.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"

namespace tocata::download {
namespace {

using testing::md5OfFile;
using testing::RecordingController;
using testing::u16;

// Memory functions that count their calls. libcurl takes memory functions only when its
// process-wide state is set up anew; while it is set up they are never used.
std::atomic<int> probeCalls{0};
void* probeMalloc(size_t size) {
  ++probeCalls;
  return std::malloc(size);
}
void probeFree(void* pointer) { std::free(pointer); }
void* probeRealloc(void* pointer, size_t size) {
  ++probeCalls;
  return std::realloc(pointer, size);
}
char* probeStrdup(const char* text) {
  ++probeCalls;
  return ::strdup(text);
}
void* probeCalloc(size_t count, size_t size) {
  ++probeCalls;
  return std::calloc(count, size);
}

// True while libcurl's process-wide state is still the one the test main set up; libcurl counts
// set-ups, and the probe's own is given back then. Should the state have been torn down, the
// probe's set-up stays as the process's, with the probes as libcurl's memory functions (they
// hand out the same heap).
bool libcurlStillSetUp() {
  probeCalls = 0;
  if (curl_global_init_mem(CURL_GLOBAL_ALL, probeMalloc, probeFree, probeRealloc, probeStrdup, probeCalloc) !=
      CURLE_OK) {
    return false;
  }
  CURL* handle = curl_easy_init();
  curl_easy_cleanup(handle);
  const bool setUpBefore = probeCalls == 0;
  if (setUpBefore) curl_global_cleanup();
  return setUpBefore;
}

class EngineLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::trustCa(nginx.certificates().caCert);
    test::writeDataFile(nginx.root() / "pkg.bin", 50'000);
  }
  DownloaderOptions oneSegment() {
    DownloaderOptions options;
    options.processors = 1;
    return options;
  }
  test::ScratchDir dir;
  test::NginxServer nginx;
  std::filesystem::path target = dir / "pkg.bin";
};

TEST_F(EngineLifecycle, LibcurlStaysSetUpForTheProgramAfterAnEngineEnds) {
  ASSERT_TRUE(libcurlStillSetUp()) << "the test main sets libcurl up";
  {
    RecordingController controller;
    Downloader engine(&controller, &controller, oneSegment());
    engine.start(nginx.url("/pkg.bin"), u16(target), 50'000, "");
    ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
  }
  // Analytics, HTTP DNS and the next engine go on using libcurl.
  EXPECT_TRUE(libcurlStillSetUp()) << "an engine tore down libcurl's process-wide state";
}

TEST_F(EngineLifecycle, AFileWhoseCloseFailedIsLeftToBeReadBack) {
  for (const bool closeFails : {false, true}) {
    SCOPED_TRACE(closeFails ? "the close reports lost data" : "the close succeeds");
    std::filesystem::remove(target);
    std::optional<testing::FailingClose> failing;
    if (closeFails) failing.emplace(target);
    RecordingController controller;
    Downloader engine(&controller, &controller, oneSegment());
    engine.start(nginx.url("/pkg.bin"), u16(target), 50'000, "");
    ASSERT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
    if (failing) {
      ASSERT_GE(failing->failedCloses(), 1);
    }
    const auto prefix = engine.writtenPrefix(u16(target));
    if (closeFails) {
      // Nothing is vouched for: the check reads the whole file from the disk.
      EXPECT_FALSE(prefix.has_value());
    } else {
      ASSERT_TRUE(prefix.has_value());
      EXPECT_EQ(prefix->md5.length(), 50'000u);
      EXPECT_EQ(prefix->md5.hexDigest(), md5OfFile(nginx.root() / "pkg.bin"));
    }
  }
}

}  // namespace
}  // namespace tocata::download
