// The HTTP-DNS fallback against a real HTTPS server on loopback: the server plays the document
// host, the HTTP-DNS service and the server-list host at once.
#include "net/http_dns.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/http_get_text.h"
#include "net/net_server_fixture.h"
#include "support/test_paths.h"

using namespace tocata;
using tocata::test::kHiddenHost;
using tocata::test::NetServerTest;

namespace {

using tocata::test::base64;
std::string serverListRoute(const std::string& document) {
  return R"("/hdserver": {"body": ")" + base64(document) + R"("})";
}

class HttpDns : public NetServerTest {};

TEST_F(HttpDns, ReachesAHostOnlyHttpDnsKnowsWithItsCertificateAndHostHeader) {
  server().reset(R"({"/doc": {"body": "found"}, )" + httpDnsRoute() + "}");
  const std::string url = hiddenUrl("/doc?x=1");
  EXPECT_EQ(net::httpGetText(url), "found");

  const auto log = server().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["target"], std::string("/v2/?domain=") + kHiddenHost);
  EXPECT_EQ(log[0]["headers"].value("AUTH-TOKEN", ""), tocata::test::kToken);
  EXPECT_EQ(log[0]["headers"].value("AUTH-PROJECT", ""), "kx7");
  // The retry keeps the URL: the server sees the real host name and the target as it was asked for.
  EXPECT_EQ(log[1]["target"], "/doc?x=1");
  EXPECT_EQ(log[1]["headers"].value("Host", ""), std::string(kHiddenHost) + ":" + std::to_string(server().port()));
  EXPECT_EQ(events.all(), (std::vector<std::string>{"use_http_dns", "retry_download_info_http_dns"}));
}

TEST_F(HttpDns, SecondFailureOfTheSameUrlUsesTheCache) {
  server().reset(R"({"/doc": {"body": "found"}, )" + httpDnsRoute() + "}");
  const std::string url = hiddenUrl("/doc");
  EXPECT_EQ(net::httpGetText(url), "found");
  EXPECT_EQ(net::httpGetText(url), "found");
  EXPECT_EQ(server().count("/v2/"), 1);
  EXPECT_EQ(server().count("/doc"), 2);
  EXPECT_EQ(events.count("use_http_dns"), 2);
  EXPECT_EQ(events.count("retry_download_info_http_dns"), 2);
  // The cache is keyed by the whole URL: another path of the same host asks again.
  EXPECT_EQ(net::httpGetText(hiddenUrl("/doc?other")), "found");
  EXPECT_EQ(server().count("/v2/"), 2);
}

TEST_F(HttpDns, AnswersThatGiveNoAddress) {
  struct Case {
    const char* name;
    std::string raw;  // the service's answer for the hidden host
    int serverListFetches;
  } cases[] = {
      {"domain differs in letter case", R"({"domain": "ONLY.tocata.test", "addrs": ["127.0.0.1"], "ttl": 5})", 0},
      {"no addresses", R"({"domain": "only.tocata.test", "addrs": [], "ttl": 5})", 0},
      {"no ttl", R"({"domain": "only.tocata.test", "addrs": ["127.0.0.1"]})", 1},
      {"not JSON", "<html>busy</html>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json raw;
    raw[kHiddenHost] = c.raw;
    server().reset(R"({"/doc": {"body": "found"}, )" + httpDnsRoute(R"(, "raw": )" + raw.dump()) + "}");
    net::resetHttpDnsState();
    EXPECT_EQ(net::httpGetText(hiddenUrl("/doc")), "");
    EXPECT_EQ(server().count("/doc"), 0);
    EXPECT_EQ(server().count("/hdserver"), c.serverListFetches);
    // Nothing was cached: a second attempt asks again.
    EXPECT_EQ(net::httpGetText(hiddenUrl("/doc")), "");
    EXPECT_EQ(server().count("/v2/"), 2);
  }
}

TEST_F(HttpDns, ServerListMovesTheServiceOncePerProcess) {
  // The configured service is unreachable; the list names the working one.
  core::DeploymentSettings d = core::deploymentSettings();
  d.httpDnsServer = "127.0.0.1:1";
  core::setDeploymentSettings(d);
  net::resetHttpDnsState();
  const std::string list = R"({"mainland": [")" + server().hostPort() + R"("], "oversea": []})";
  server().reset(R"({"/doc": {"body": "found"}, )" + httpDnsRoute() + ", " + serverListRoute(list) + "}");

  EXPECT_EQ(net::httpGetText(hiddenUrl("/doc")), "found");
  EXPECT_EQ(server().count("/hdserver"), 1);
  EXPECT_EQ(server().count("/v2/"), 1);
  EXPECT_EQ(events.all(), (std::vector<std::string>{"use_http_dns", "patch_http_dns_hd_server", "use_http_dns",
                                                    "retry_download_info_http_dns"}));
  // The new service stays in use and the list is not asked for again, even when the service fails.
  server().addRoutes(R"({"/v2/": {"body": "broken"}})");
  EXPECT_EQ(net::httpGetText(hiddenUrl("/other")), "");
  EXPECT_EQ(server().count("/hdserver"), 1);
  EXPECT_EQ(server().count("/v2/"), 2);
}

TEST_F(HttpDns, UnusableServerListIsTriedOnce) {
  struct Case {
    const char* name;
    std::string route;
  } cases[] = {
      {"empty mainland", serverListRoute(R"({"mainland": [], "oversea": ["10.1.1.1"]})")},
      {"no oversea", serverListRoute(R"({"mainland": ["10.1.1.1"]})")},
      {"not Base64", R"("/hdserver": {"body": "{not base64}"})"},
      {"missing", R"("/nothing": {"body": ""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::DeploymentSettings d = core::deploymentSettings();
    d.httpDnsServer = "127.0.0.1:1";
    core::setDeploymentSettings(d);
    net::resetHttpDnsState();
    server().reset("{" + c.route + "}");
    EXPECT_EQ(net::httpGetText(hiddenUrl("/doc")), "");
    EXPECT_EQ(net::httpGetText(hiddenUrl("/doc")), "");
    EXPECT_EQ(server().count("/hdserver"), 1);  // asked for once, even when it is not there
    EXPECT_EQ(server().count("/v2/"), 0);
    EXPECT_EQ(server().count("/doc"), 0);
  }
}

TEST_F(HttpDns, UnknownCaIsRefusedOnTheRetryToo) {
  tocata::test::TestServer::Options options;
  options.extraDnsNames = {kHiddenHost};
  tocata::test::TestServer stranger(options);  // a CA nobody trusts, a certificate for the hidden name
  stranger.reset(R"({"/doc": {"body": "secret"}})");
  server().reset("{" + httpDnsRoute() + "}");

  EXPECT_EQ(net::httpGetText(stranger.url("/doc", kHiddenHost)), "");
  EXPECT_EQ(server().count("/v2/"), 1);
  EXPECT_EQ(events.count("retry_download_info_http_dns"), 1);
  EXPECT_EQ(stranger.count("/doc"), 0);
}

TEST_F(HttpDns, ConcurrentFallbacksShareTheState) {
  server().reset(R"({"/doc": {"body": "found"}, )" + httpDnsRoute() + "}");
  std::vector<std::string> results(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = net::httpGetText(hiddenUrl(i % 2 ? "/doc" : "/doc?b")); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "found");
  EXPECT_EQ(server().count("/doc"), 6);
}

}  // namespace
