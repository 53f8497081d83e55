// InstallMan loading its remote configuration from a real HTTPS server on loopback. Every
// service host of the deployment points at the one test server, so the environment table's
// paths name the documents.
#include <gtest/gtest.h>

#include <regex>

#include "app/install_man.h"
#include "core/deployment.h"
#include "core/environment_table.h"
#include "core/flavour.h"
#include "net/event_log.h"
#include "net/http_dns.h"
#include "platform/text.h"
#include "support/test_server.h"

using namespace tocata;
using app::InstallMan;
using app::ReleaseFile;

namespace {

// Runs every test against one HTTPS server on loopback that is shared by the whole suite. Each
// test gets fresh routes and a fresh recorded request list.
class RemoteConfig : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::TestServer>();
    const std::string origin = server_->url("");
    core::DeploymentSettings d = core::deploymentSettings();
    // Every host gets the server's origin, so every URL in the environment row starts with it, and
    // path() can strip it to find the route.
    for (std::string* host : {&d.updateHost, &d.releaseFileHost, &d.secondUpdateHost, &d.messageServiceHost,
                              &d.q9MapHost, &d.mapHost, &d.testMapHost, &d.educationUpdateHost,
                              &d.educationMapHost, &d.gamePackageHostA, &d.gamePackageHostB,
                              &d.secondReleaseFileHost}) {
      *host = origin;
    }
    // The installer is given the test server's CA certificate so that its TLS connections to the
    // loopback server succeed.
    d.caFile = server_->certificates().caCert.string();
    d.httpDnsServer = server_->hostPort();
    // HTTP DNS is pointed at the same server. Tests that add no route for this path leave HTTP DNS
    // without an answer.
    d.httpDnsServerList = server_->url("/hdserver");
    core::setDeploymentSettings(d);  // before the environment table is first built
    row_ = core::lookupEnvironment(core::flavour());
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The routes, the recorded requests and the HTTP DNS state are reset before each test, so
  // earlier tests cannot affect what a test requests or receives.
  void SetUp() override {
    server().reset();
    net::resetHttpDnsState();
  }

  static test::TestServer& server() { return *server_; }
  // Uses rfind with position 0 as a starts-with check. A URL outside the server, or an empty one,
  // gives an empty path, which the tests treat as a document this flavour lacks.
  static std::string path(const std::string& url) {
    const std::string origin = server_->url("");
    return url.rfind(origin, 0) == 0 ? url.substr(origin.size()) : std::string();
  }
  // Events reach analytics in "qx" builds only.
  static int expectedEvents(int inQx) { return core::isQx() ? inQx : 0; }
  static std::string platformPath() { return path(row_.platformDocument); }
  static std::string gamePath() { return path(row_.gameConfig); }
  static std::string alternatePath() { return path(row_.alternateGameConfig); }
  // Routes match on the path alone, so the map service's query part is cut off here. Request
  // targets are compared against the full path with the identifier appended.
  static std::string mapPath() { return path(row_.mapService.substr(0, row_.mapService.find('?'))); }

  // The installer's path is inserted as the first argument, the way a real command line begins.
  // InstallMan receives the arguments through a function that returns a copy of them.
  static std::unique_ptr<InstallMan> installMan(std::vector<std::u16string> args = {}) {
    args.insert(args.begin(), u"/opt/tocata/tocata-installer");
    return std::make_unique<InstallMan>([args] { return args; });
  }

  // Serves the platform document, the main and alternate game configurations and a map answer.
  void serveAll(const std::string& mapAnswer) {
    // Each route is keyed by a path and holds either a JSON document or a raw body. The whole
    // table is handed to the server as one JSON text.
    nlohmann::json routes;
    if (!row_.platformDocument.empty()) {
      routes[platformPath()]["json"] = {{"version", "2.6.0"},
                                        {"platform", server().url("/files/setup-2.6.0.exe")},
                                        {"md5", "0123456789abcdef0123456789abcdef"},
                                        {"size", 1000}};
    }
    // Each version points at its own file name, so the URL that is picked shows which version was
    // chosen. As text, "10.0" sorts between "1.0" and "2.0".
    const auto versioned = [&](const std::string& prefix) {
      nlohmann::json doc;
      for (const char* v : {"1.0", "2.0", "10.0"}) {
        doc[v] = {{"big_version", v},
                  {"game_url", server().url("/files/" + prefix + "-" + v + ".zip")},
                  {"md5", "fedcba9876543210fedcba9876543210"},
                  {"size", 200}};
      }
      return doc;
    };
    routes[gamePath()]["json"] = versioned("game");
    if (!row_.alternateGameConfig.empty()) routes[alternatePath()]["json"] = versioned("alt");
    if (!row_.mapService.empty()) routes[mapPath()]["body"] = mapAnswer;
    // This replaces the routes that SetUp cleared.
    server().reset(routes.dump());
  }

  // Records the analytics events sent during a test so they can be counted by name.
  test::EventLog events;
  static inline std::unique_ptr<test::TestServer> server_;
  static inline core::EnvironmentRow row_;
};

// Holds every field the first test checks, including q9Map set to true. isIndependent is left out,
// and that test expects it to read false.
const char* kMapAnswer = R"({"status": 200, "data": {"gameEngineVersion": "2.0", "mapId": 4711, "mapName": "Arena",
  "logo": "https://img/icon.png", "imageUrl": "https://img/big.png", "q9Map": true}})";

TEST_F(RemoteConfig, LoadsEveryDocumentOnce) {
  serveAll(kMapAnswer);
  auto man = installMan();
  man->setMapDetails({.mapId = u"4711"});
  man->queryMapInfo();
  if (!row_.mapService.empty()) {
    EXPECT_EQ(man->mapDetails().mapId, u"4711");
    EXPECT_EQ(man->mapDetails().downloadName, u"Arena");
    EXPECT_EQ(man->mapDetails().gameEngineVersion, u"2.0");
    EXPECT_EQ(man->mapDetails().mapImageUrl, u"https://img/big.png");
    EXPECT_EQ(man->mapDetails().mapIconUrl, u"https://img/icon.png");
    EXPECT_TRUE(man->mapDetails().isQ9Map);
    EXPECT_FALSE(man->mapDetails().isIndependent);
  }

  // The returned byte count is checked below as twice the selected size. Example: with both
  // packages at 200 and the platform at 1000 all selected, it is 2 × 1400 = 2800.
  const std::uint64_t needed = man->loadReleaseConfig();
  std::vector<std::string> urls;
  for (const auto& f : man->releaseFiles()) urls.push_back(f.url);
  // Game packages first, the alternate before the main one, then the platform. The version is
  // the map's engine version, or "1.0" in q9 builds.
  const std::string version = core::isQ9() ? "1.0" : row_.mapService.empty() ? "10.0" : "2.0";
  std::vector<std::string> expected;
  if (!row_.alternateGameConfig.empty()) expected.push_back(server().url("/files/alt-" + version + ".zip"));
  expected.push_back(server().url("/files/game-" + version + ".zip"));
  if (!row_.platformDocument.empty()) expected.push_back(server().url("/files/setup-2.6.0.exe"));
  EXPECT_EQ(urls, expected);

  std::uint64_t selected = 0;
  for (const auto& f : man->releaseFiles()) {
    // In "qx" builds the game is never preselected; elsewhere it is.
    EXPECT_EQ(f.selected, f.kind == ReleaseFile::kPlatformSetup || !core::isQx()) << f.url;
    EXPECT_EQ(f.mandatory, f.kind == ReleaseFile::kPlatformSetup) << f.url;
    if (f.selected) selected += f.size;
  }
  // Twice the bytes of the selected files, not their plain sum.
  EXPECT_EQ(needed, 2 * selected);
  EXPECT_TRUE(man->isConfigValid());
  if (!row_.platformDocument.empty()) {
    EXPECT_EQ(man->platformVersion(), "2.6.0");
  }

  // Every document request carries a cache-buster; the map request does not.
  for (const auto& r : server().requests()) {
    const std::string target = r["target"];
    if (r["path"] == mapPath()) {
      EXPECT_EQ(target, path(row_.mapService) + "4711");
    } else {
      // Document requests end in a query of at least ten digits. The map request ends in the bare
      // identifier instead.
      EXPECT_TRUE(std::regex_match(target, std::regex(".*\\?[0-9]{10,}"))) << target;
    }
  }
  // A second call re-uses the list.
  const auto before = server().requests().size();
  EXPECT_EQ(man->loadReleaseConfig(), needed);
  EXPECT_EQ(server().requests().size(), before);
  EXPECT_EQ(events.count("invalid_config"), 0);
  EXPECT_EQ(events.count("get_message_api_failed"), 0);
}

TEST_F(RemoteConfig, EmptyAnswersFallBackToTheBuiltInDocuments) {
  // Every document answers with an empty body (and HTTP DNS knows nothing).
  nlohmann::json routes;
  // A row without a platform document gives an empty path, and no route is added for it.
  for (const std::string& p : {platformPath(), gamePath()}) {
    if (!p.empty()) routes[p]["body"] = "";
  }
  server().reset(routes.dump());
  auto man = installMan();
  man->loadReleaseConfig();
  const core::DeploymentSettings d = core::deploymentSettings();
  std::vector<std::string> urls;
  for (const auto& f : man->releaseFiles()) urls.push_back(f.url);
  // The built-in game document points at the first game package host in q9 builds and at the
  // second one in all other builds.
  std::vector<std::string> expected{core::isQ9() ? d.gamePackageHostA + "/game_prodkx7_release_1.2.57.668304.zip"
                                                 : d.gamePackageHostB + "/game_prodkx7_release_2.5.20.754391.zip"};
  if (!row_.platformDocument.empty()) {
    expected.push_back(d.releaseFileHost + "/4/pf/files/arenaplay-2.5.70.37468.exe");
    EXPECT_EQ(man->platformVersion(), "2.5.70.37468");
  }
  EXPECT_EQ(urls, expected);
  // The alternate configuration has no built-in document.
  EXPECT_EQ(events.count("get_message_api_failed"), expectedEvents(row_.alternateGameConfig.empty() ? 0 : 1));
  // In rows with an alternate configuration, the missing built-in document makes the configuration
  // invalid.
  EXPECT_EQ(man->isConfigValid(), row_.alternateGameConfig.empty());
}

TEST_F(RemoteConfig, MalformedDocumentsLeaveNoReleaseFile) {
  nlohmann::json routes;
  if (!row_.platformDocument.empty()) {
    // The platform document lacks md5 and size, the game answer is not JSON, and the alternate
    // version maps to a number instead of an object.
    routes[platformPath()]["body"] = R"({"version": "2.6.0", "platform": "https://x/y.exe"})";
  }
  routes[gamePath()]["body"] = "<html>500 Internal Server Error</html>";
  if (!row_.alternateGameConfig.empty()) routes[alternatePath()]["body"] = R"({"1.0": 5})";
  server().reset(routes.dump());
  auto man = installMan();
  man->loadReleaseConfig();
  EXPECT_TRUE(man->releaseFiles().empty());
  // Rows that have an alternate configuration log one more failure event.
  EXPECT_EQ(events.count("get_message_api_failed"), expectedEvents(row_.alternateGameConfig.empty() ? 1 : 2));
  const int invalidBefore = events.count("invalid_config");
  EXPECT_FALSE(man->isConfigValid());
  // Checking validity logs invalid_config once, but only in "qx" builds.
  EXPECT_EQ(events.count("invalid_config"), invalidBefore + expectedEvents(1));
  // Nothing was produced, so the next call asks again.
  const auto before = server().requests().size();
  man->loadReleaseConfig();
  EXPECT_GT(server().requests().size(), before);
}

TEST_F(RemoteConfig, MapAnswersThatClearTheGame) {
  if (row_.mapService.empty()) GTEST_SKIP() << "no map service in this flavour";
  struct Case {
    const char* name;
    std::u16string mapId;
    std::string answer;
    std::string queried;  // the identifier the service was asked for
  } cases[] = {
      {"status 404", u"4711", R"({"status": 404, "data": {}})", "4711"},
      {"identifier q9 asks for 0", u"q9", R"({"status": 404})", "0"},
      {"engine version absent", u"12",
       R"({"status": 200, "data": {"mapId": 12, "mapName": "A", "logo": "", "imageUrl": ""}})", "12"},
      {"not JSON", u"12", "<html>oops</html>", "12"},
      {"empty answer", u"12", "", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json routes;
    routes[mapPath()]["body"] = c.answer;
    server().reset(routes.dump());
    auto man = installMan();
    man->setMapDetails({.mapId = c.mapId});
    man->queryMapInfo();
    // Each of these answers clears both the identifier and the download name that were set before
    // the query.
    EXPECT_EQ(man->mapDetails().mapId, u"");
    EXPECT_EQ(man->mapDetails().downloadName, u"");
    // Routes and requests are reset for every case, so exactly one request per case carries that
    // target.
    EXPECT_EQ(server().countTarget(path(row_.mapService) + c.queried), 1);
  }
}

TEST_F(RemoteConfig, SearchByDownloadNameEscapesTheName) {
  if (row_.mapService.empty()) GTEST_SKIP() << "no map service in this flavour";
  nlohmann::json routes;
  routes[mapPath()]["json"] = {{"data",
                                {{"gamePlayId", "88"},
                                 {"downloadName", "Arena Ü"},
                                 {"gameIcon", "https://img/i.png"},
                                 {"logo", "https://img/l.png"}}}};
  server().reset(routes.dump());
  auto man = installMan();
  man->setMapDetails({.downloadName = u"Arena Ü/1"});
  man->queryMapInfo();
  // The name is percent-encoded as UTF-8: the space becomes %20, Ü becomes %C3%9C and the slash
  // becomes %2F, so the slash cannot split the path.
  EXPECT_EQ(server().countTarget(path(row_.mapService) + "Arena%20%C3%9C%2F1"), 1);
  // A search answer fills the identifier from gamePlayId, the image from logo and the icon from
  // gameIcon. An identifier answer takes the icon from logo instead.
  EXPECT_EQ(man->mapDetails().mapId, u"88");
  EXPECT_EQ(man->mapDetails().downloadName, u"Arena Ü");
  EXPECT_EQ(man->mapDetails().mapImageUrl, u"https://img/l.png");
  EXPECT_EQ(man->mapDetails().mapIconUrl, u"https://img/i.png");
}

TEST_F(RemoteConfig, RejectedCommandLineMakesNoRequest) {
  serveAll(kMapAnswer);
  // An option given without its value is rejected, and after that neither the map query nor the
  // configuration load sends anything.
  auto man = installMan({u"--json"});  // an option without its value
  ASSERT_TRUE(man->launchOptionsError());
  man->setMapDetails({.mapId = u"4711"});
  man->queryMapInfo();
  EXPECT_EQ(man->loadReleaseConfig(), 0u);
  EXPECT_TRUE(man->releaseFiles().empty());
  EXPECT_TRUE(server().requests().empty());
}

}  // namespace
