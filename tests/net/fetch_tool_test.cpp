// `tocata-tool fetch` against the loopback server, run as a separate program.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.h"
#include "support/test_server.h"

using namespace tocata::test;

namespace {

constexpr const char* kHidden = "only.tocata.test";

class FetchTool : public testing::Test {
 protected:
  // Each test gets its own server and writes deployment.json into its own scratch folder, so the
  // CA file, service address, token and server-list URL all point at this server.
  void SetUp() override {
    TestServer::Options options;
    options.extraDnsNames = {kHidden};
    server = std::make_unique<TestServer>(options);
    nlohmann::json d;
    d["caFile"] = server->certificates().caCert.string();
    d["httpDnsServer"] = server->hostPort();
    d["httpDnsToken"] = "tool-token";
    d["httpDnsServerList"] = server->url("/hdserver");
    std::ofstream(dir / "deployment.json") << d.dump();
    // "/moved" is a redirect with no body of its own, and the token in the "/v2/" route must equal
    // httpDnsToken above for the service to answer.
    server->reset(R"({"/doc": {"body": "hello"}, "/moved": {"redirect": "/doc"}, "/gone": {"status": 404, "body": "gone"},
      "/v2/": {"httpdns": {"hosts": {"only.tocata.test": ["127.0.0.1"]}, "token": "tool-token", "project": "kx7"}}})");
  }
  // The arguments follow the "fetch" subcommand, so fetch({u, "--verbose"}) runs "fetch u
  // --verbose", and TOCATA_DEPLOYMENT points the program at the file SetUp wrote.
  RunResult fetch(const std::vector<std::string>& args) {
    std::vector<std::string> all{"fetch"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(toolPath(), all, {"TOCATA_DEPLOYMENT=" + (dir / "deployment.json").string()});
  }

  ScratchDir dir;
  std::unique_ptr<TestServer> server;
};

TEST_F(FetchTool, PrintsTheTextAndTellsEmptyByExitCode) {
  const RunResult ok = fetch({server->url("/doc")});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "hello");

  // The redirect leaves no text, and --no-fallback stops the tool from asking the service, as the
  // zero count of "/v2/" confirms.
  const RunResult empty = fetch({server->url("/moved"), "--no-fallback"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(server->count("/v2/"), 0);

  // An error page is shown, but it is not the document: exit 1 and the status named.
  const RunResult gone = fetch({server->url("/gone"), "--no-fallback"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.out, "gone");
  EXPECT_NE(gone.err.find("HTTP 404"), std::string::npos) << gone.err;

  // Without a URL the tool exits 2, which keeps a usage error apart from an empty answer.
  EXPECT_EQ(fetch({}).exitCode, 2);
}

TEST_F(FetchTool, VerboseShowsTheHttpDnsStepsWithoutTheToken) {
  const RunResult r = fetch({server->url("/doc", kHidden), "--verbose"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "hello");
  EXPECT_NE(r.err.find("http-dns: query https://" + server->hostPort() + "/v2/?domain=" + kHidden), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("-> 127.0.0.1"), std::string::npos) << r.err;
  // Verbose output on standard error shows the query and the address, but never the token from
  // deployment.json.
  EXPECT_EQ(r.err.find("tool-token"), std::string::npos) << r.err;
}

}  // namespace
