// `tocata-tool config` against the loopback server, run as a separate program: the map request
// and the configuration load as the window makes them, printed as JSON.
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_paths.h"
#include "support/test_server.h"

using namespace tocata::test;

namespace {

// All four host settings point at the loopback test server, the CA file comes from that server's
// certificates, and httpDnsServer is its host and port. Each test then runs the tool against that
// server.
class ConfigTool : public testing::Test {
 protected:
  void SetUp() override {
    const std::string origin = server.url("");
    nlohmann::json d;
    for (const char* host : {"updateHost", "releaseFileHost", "secondUpdateHost", "messageServiceHost"}) {
      d[host] = origin;
    }
    d["caFile"] = server.certificates().caCert.string();
    d["httpDnsServer"] = server.hostPort();
    std::ofstream(dir / "deployment.json") << d.dump();
  }
  // Prefixes the installer arguments with config --flavour qx --. The deployment file is passed
  // through TOCATA_DEPLOYMENT only.
  RunResult config(const std::vector<std::string>& installerArgs) {
    std::vector<std::string> all{"config", "--flavour", "qx", "--"};
    all.insert(all.end(), installerArgs.begin(), installerArgs.end());
    return runProgram(toolPath(), all, {"TOCATA_DEPLOYMENT=" + (dir / "deployment.json").string()});
  }

  TestServer server;
  ScratchDir dir;
};

// The server answers three paths with canned JSON: the platform file, a patch list holding big
// versions 1.0 and 3.0, and the map background with gameEngineVersion 3.0. Only the 3.0 game
// archive shows up in releaseFiles, as kind 1 listed first, ahead of the mandatory platform
// installer of kind 0. The numeric mapId 9 is printed as the string "9".
TEST_F(ConfigTool, PrintsTheMapAndTheReleaseFiles) {
  nlohmann::json routes;
  routes["/custom/platform.json"]["json"] = {{"version", "2.6.0"},
                                             {"platform", "https://files.example/pf/setup-2.6.0.exe"},
                                             {"md5", "0123456789abcdef0123456789abcdef"},
                                             {"size", 1000}};
  routes["/pl/up1_patchlist_prodkx7"]["json"] = {
      {"1.0",
       {{"big_version", "1.0"}, {"game_url", "https://files.example/g/game-1.zip"}, {"md5", std::string(32, 'a')}, {"size", 5}}},
      {"3.0",
       {{"big_version", "3.0"}, {"game_url", "https://files.example/g/game-3.zip"}, {"md5", std::string(32, 'b')}, {"size", 7}}}};
  routes["/message/v1/installer/background"]["json"] = {
      {"status", 200},
      {"data",
       {{"gameEngineVersion", "3.0"}, {"mapId", 9}, {"mapName", "Arena"}, {"logo", "https://i/l.png"},
        {"imageUrl", "https://i/b.png"}, {"independent", true}}}};
  server.reset(routes.dump());

  const RunResult r = config({"--json", server.url("/custom/platform.json")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["mapId"], "9");
  EXPECT_EQ(out["downloadName"], "Arena");
  EXPECT_EQ(out["mapImageUrl"], "https://i/b.png");
  EXPECT_EQ(out["mapIconUrl"], "https://i/l.png");
  EXPECT_EQ(out["gameEngineVersion"], "3.0");
  EXPECT_EQ(out["isQ9Map"], false);
  EXPECT_EQ(out["isIndependent"], true);
  EXPECT_EQ(out["platformVersion"], "2.6.0");
  EXPECT_EQ(out["valid"], true);
  ASSERT_EQ(out["releaseFiles"].size(), 2u);
  const nlohmann::json& game = out["releaseFiles"][0];
  EXPECT_EQ(game["name"], "game-3.zip");
  EXPECT_EQ(game["kind"], 1);
  EXPECT_EQ(game["bigVersion"], "3.0");
  EXPECT_EQ(game["selected"], false);
  EXPECT_EQ(game["mandatory"], false);
  EXPECT_EQ(game["size"], 7);
  const nlohmann::json& platform = out["releaseFiles"][1];
  EXPECT_EQ(platform["url"], "https://files.example/pf/setup-2.6.0.exe");
  EXPECT_EQ(platform["kind"], 0);
  EXPECT_EQ(platform["mandatory"], true);
  for (const char* key : {"complete", "localPath", "md5", "configIndex"}) EXPECT_TRUE(platform.contains(key)) << key;
  // The background was requested exactly once, with mapId=0 in the query.
  EXPECT_EQ(server.countTarget("/message/v1/installer/background?mapId=0"), 1);
}

// --json without a URL makes the tool exit with code 2 before it contacts the server at all.
TEST_F(ConfigTool, RejectedCommandLine) {
  const RunResult r = config({"--json"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
