#pragma once
// One loopback HTTPS server per test binary, with a fresh route table, fresh HTTP-DNS state and
// deployment settings pointing at it for every test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/deployment.h"
#include "net/event_log.h"
#include "net/http_dns.h"
#include "support/test_server.h"

namespace tocata::test {

// A name the system resolver cannot resolve (".test" is reserved); only HTTP DNS knows it.
inline constexpr const char* kHiddenHost = "only.tocata.test";
inline constexpr const char* kToken = "test-token";

class NetServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestServer::Options options;
    options.extraDnsNames = {kHiddenHost};
    server_ = std::make_unique<TestServer>(options);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    server().reset();
    core::DeploymentSettings d = core::deploymentSettings();
    d.caFile = server().certificates().caCert.string();
    d.httpDnsServer = server().hostPort();
    d.httpDnsToken = kToken;
    d.httpDnsServerList = server().url("/hdserver");
    core::setDeploymentSettings(d);
    net::resetHttpDnsState();
  }

  static TestServer& server() { return *server_; }

  // An HTTP-DNS route that knows the hidden host (at 127.0.0.1) and checks the two headers.
  static std::string httpDnsRoute(const std::string& extra = "") {
    return std::string(R"("/v2/": {"httpdns": {"hosts": {")") + kHiddenHost +
           R"(": ["127.0.0.1"]}, "token": ")" + kToken + R"(", "project": "kx7")" + extra + "}}";
  }

  // A URL on the hidden host, at this server's port.
  static std::string hiddenUrl(const std::string& pathAndQuery) { return server().url(pathAndQuery, kHiddenHost); }

  EventLog events;

 private:
  static inline std::unique_ptr<TestServer> server_;
};

}  // namespace tocata::test
