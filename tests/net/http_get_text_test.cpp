// Document fetches against a real HTTPS server on loopback.
#include "net/http_get_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "net/net_server_fixture.h"

using namespace tocata;
using tocata::test::NetServerTest;

namespace {

class HttpGetText : public NetServerTest {};

TEST_F(HttpGetText, AnswersAndWhenTheFallbackRuns) {
  struct Case {
    const char* name;
    std::string route;  // route of "/doc"
    bool noFallback;
    std::string text;
    int queries;       // HTTP-DNS queries made
    const char* said;  // what the report of the first attempt says after the host (empty: nothing;
                       // "?": libcurl's words, which depend on when the reset lands)
  } cases[] = {
      {"body", R"({"body": "hello"})", false, "hello", 0, ""},
      {"error page with a body", R"({"status": 404, "body": "<html>gone</html>"})", false, "<html>gone</html>", 0,
       "HTTP 404"},
      {"empty redirect", R"({"redirect": "/elsewhere"})", false, "", 1, "HTTP 30"},
      {"empty 200", R"({"body": ""})", false, "", 1, ""},
      {"body cut by a reset", R"({"body": "0123456789abcdef", "drop_after_bytes": 6})", false, "", 1, "?"},
      {"empty redirect, no fallback", R"({"redirect": "/elsewhere"})", true, "", 0, "HTTP 30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().reset(R"({"/doc": )" + c.route + ", " + httpDnsRoute() + "}");
    net::resetHttpDnsState();
    EXPECT_EQ(net::httpGetText(server().url("/doc"), {}, c.noFallback), c.text);
    EXPECT_EQ(server().count("/v2/"), c.queries);
    // Messages name the cause: the host, then libcurl's words or the HTTP status.
    const std::string said = net::describeFetchReport(net::lastFetchReport());
    if (*c.said == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said.rfind("127.0.0.1: ", 0), 0u) << said;
      if (std::string(c.said) != "?") {
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
      }
      EXPECT_GT(said.size(), std::string("127.0.0.1: ").size()) << said;
    }
    // The fallback asks for 127.0.0.1, which the service does not know: no retry.
    EXPECT_EQ(server().count("/doc"), 1);
  }
}

TEST_F(HttpGetText, SendsTheGivenHeadersOnly) {
  server().reset(R"({"/doc": {"body": "x"}})");
  ASSERT_EQ(net::httpGetText(server().url("/doc"), {{"X-One", "1"}, {"X-Two", "two words"}}), "x");
  ASSERT_EQ(net::httpGetText(server().url("/doc")), "x");
  const auto log = server().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["headers"].value("X-One", ""), "1");
  EXPECT_EQ(log[0]["headers"].value("X-Two", ""), "two words");
  // No header of our own, no compression asked for, no User-Agent header.
  for (const char* absent : {"X-One", "Accept-Encoding", "User-Agent"}) {
    EXPECT_FALSE(log[1]["headers"].contains(absent)) << absent;
  }
}

TEST_F(HttpGetText, OversizedDocumentIsRefused) {
  tocata::test::ScratchDir dir;
  const auto big = dir / "big";
  {
    std::ofstream out(big, std::ios::binary);
    std::string block(1 << 20, 'x');
    for (std::size_t i = 0; i <= net::kMaxDocumentBytes / block.size(); ++i) out << block;
  }
  server().reset(R"({"/big": {"file": ")" + big.string() + R"("}})");
  EXPECT_EQ(net::httpGetText(server().url("/big"), {}, true), "");
}

TEST_F(HttpGetText, StalledAnswerEndsAtTheTimeLimit) {
  // Headers and half the body, then silence far past the 15 s limit.
  server().reset(R"({"/doc": {"body": "0123456789", "stall_after_bytes": 5, "stall_seconds": 60}})");
  EXPECT_EQ(net::httpGetText(server().url("/doc"), {}, true), "");
}

TEST_F(HttpGetText, UnreachableServerGivesEmptyText) {
  // Port 1 on loopback refuses the connection.
  EXPECT_EQ(net::httpGetText("https://127.0.0.1:1/doc", {}, true), "");
  EXPECT_NE(net::describeFetchReport(net::lastFetchReport()).find("127.0.0.1: "), std::string::npos);
  EXPECT_NE(net::lastFetchReport().problem.find("onnect"), std::string::npos) << net::lastFetchReport().problem;
  EXPECT_EQ(net::httpGetText("https://name.invalid/doc", {}, true), "");
  EXPECT_NE(net::lastFetchReport().problem.find("resolve"), std::string::npos) << net::lastFetchReport().problem;
  EXPECT_EQ(net::httpGetText("not a url", {}, true), "");
}

TEST_F(HttpGetText, ServerOfAnUnknownCaIsRefused) {
  tocata::test::TestServer stranger;  // its own CA, which nobody trusts
  stranger.reset(R"({"/doc": {"body": "secret"}})");
  EXPECT_EQ(net::httpGetText(stranger.url("/doc"), {}, true), "");
  EXPECT_EQ(stranger.count("/doc"), 0);
  EXPECT_NE(net::lastFetchReport().problem.find("SSL certificate problem"), std::string::npos)
      << net::lastFetchReport().problem;
}

}  // namespace
