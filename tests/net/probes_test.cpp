// Range and size probes against a real HTTPS server on loopback.
#include "net/probes.h"

#include <gtest/gtest.h>

#include "net/net_server_fixture.h"

using namespace tocata;
using tocata::test::NetServerTest;

namespace {

class Probes : public NetServerTest {};

TEST_F(Probes, RangeSupportAndSize) {
  server().reset(R"({
    "/file": {"body": "0123456789"},
    "/whole": {"body": "0123456789", "ignore_ranges": true},
    "/range404": {"body": "0123456789", "range_404": true},
    "/moved": {"redirect": "/file"},
    "/missing-page": {"status": 404, "body": "<html>not here</html>"}
  })");
  struct Case {
    const char* path;
    bool ranges;
    std::uint64_t size;
  } cases[] = {
      {"/file", true, 10},
      {"/whole", false, 10},
      {"/range404", false, 10},
      {"/moved", false, 0},         // redirects are not followed by probes
      {"/missing-page", false, 0},  // an error page's length is not a file size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::probeRangeSupport(server().url(c.path)), c.ranges) << c.path;
    EXPECT_EQ(net::probeContentLength(server().url(c.path)), c.size) << c.path;
  }
  for (const auto& r : server().requests()) EXPECT_EQ(r["method"], "HEAD");
}

TEST_F(Probes, FailuresGiveNoAnswer) {
  EXPECT_FALSE(net::probeRangeSupport("https://127.0.0.1:1/file"));
  EXPECT_EQ(net::probeContentLength("https://127.0.0.1:1/file"), 0u);
  tocata::test::TestServer stranger;  // untrusted CA
  stranger.reset(R"({"/file": {"body": "0123456789"}})");
  EXPECT_FALSE(net::probeRangeSupport(stranger.url("/file")));
  EXPECT_EQ(net::probeContentLength(stranger.url("/file")), 0u);
  // Probes never take the HTTP-DNS path.
  EXPECT_EQ(server().count("/v2/"), 0);
}

}  // namespace
