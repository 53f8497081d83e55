// The icon download against real servers on loopback: it never waits forever on a server that
// stays silent or drips, it ends when the install is stopped, and it never follows a redirect to
// plain http.
#include "system/icon_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/deployment.h"
#include "support/test_paths.h"
#include "support/test_server.h"

using namespace std::chrono_literals;
using tocata::net::TransferLimits;
using tocata::system::downloadIcon;
using tocata::test::readFile;
using tocata::test::TestServer;

namespace {

// Far longer than any case needs; a download still running then is a fault, not slowness.
constexpr auto kBound = 20s;

class IconDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<TestServer>();
    tocata::core::DeploymentSettings settings = tocata::core::deploymentSettings();
    settings.caFile = server->certificates().caCert.string();
    tocata::core::setDeploymentSettings(settings);
  }

  // Runs the download on a thread of its own, as the install does. Nothing when it is still
  // running after kBound: the server is then stopped so the thread ends and can be joined (the
  // caller asserts, so nothing runs against the stopped server).
  std::optional<bool> runBounded(const std::string& path, const std::atomic<bool>* stop, const TransferLimits& limits,
                                 const std::function<void()>& whileRunning = [] {}) {
    auto done = std::async(std::launch::async, [&] { return downloadIcon(server->url(path), icon, stop, limits); });
    whileRunning();
    if (done.wait_for(kBound) != std::future_status::ready) {
      server.reset();
      done.get();
      return std::nullopt;
    }
    return done.get();
  }

  std::unique_ptr<TestServer> server;
  tocata::test::ScratchDir dir;
  std::filesystem::path icon = dir / "icon.png";
};

TEST_F(IconDownload, GivesUpOnAServerThatStaysSilentOrDrips) {
  struct Case {
    const char* name;
    std::string route;
    TransferLimits limits;
  } cases[] = {
      {"accepts and never answers", R"({"delay": 3600, "body": "x"})", {.connect = 2s, .total = 2s}},
      // The server paces per 16 KiB block: the first block, then 4 bytes a second.
      {"slows to four bytes a second", R"({"rate_bytes_per_second": 4, "body": ")" + std::string(20'000, 'p') + R"("})",
       {.connect = 2s, .total = 0s, .lowSpeedBytesPerSecond = 1024, .lowSpeedTime = 2s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reset(R"({"/icon": )" + c.route + "}");
    const std::optional<bool> result = runBounded("/icon", nullptr, c.limits);
    ASSERT_TRUE(result.has_value()) << "still downloading after " << kBound.count() << " s";
    EXPECT_FALSE(*result);
  }
}

TEST_F(IconDownload, EndsWhenStoppedFromAnotherThread) {
  server->reset(R"({"/icon": {"delay": 3600, "body": "x"}})");
  std::atomic<bool> stop{false};
  // Limits the test never reaches: only the stop can end the transfer.
  const TransferLimits patient{.connect = 3600s, .total = 3600s, .lowSpeedBytesPerSecond = 0};
  const std::optional<bool> result = runBounded("/icon", &stop, patient, [&] {
    for (auto waited = 0ms; server->count("/icon") == 0 && waited < kBound; waited += 20ms) {
      std::this_thread::sleep_for(20ms);
    }
    stop = true;
  });
  ASSERT_TRUE(result.has_value()) << "still downloading " << kBound.count() << " s after the stop";
  EXPECT_FALSE(*result);
}

TEST_F(IconDownload, FollowsRedirectsOverHttpsOnly) {
  TestServer plain(TestServer::Options{.plain = true});
  plain.reset(R"({"/pic": {"body": "picture"}})");
  server->reset(R"({"/pic": {"body": "picture"}, "/moved": {"redirect": "/pic"},
                    "/downgraded": {"redirect": ")" + plain.url("/pic") + R"("}})");
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {{"/pic", true}, {"/moved", true}, {"/downgraded", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<bool> result = runBounded(c.path, nullptr, tocata::system::kIconLimits);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.ok);
    EXPECT_EQ(readFile(icon), c.ok ? "picture" : "");
  }
  EXPECT_EQ(plain.count("/pic"), 0);
}

}  // namespace
