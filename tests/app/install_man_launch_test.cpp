// The controller's command-line handling: the first parse, the configuration addresses, the
// setup file name, and the analytics session it opens.
#include <gtest/gtest.h>

#include "analytics/installer_analytics.h"
#include "app/install_man.h"
#include "core/flavour.h"
#include "platform/text.h"

using namespace tocata;
using app::InstallMan;

namespace {

// Analytics calls are observed at the SDK's entry points: the SDK keeps no state a test can read.
struct AnalyticsCalls {
  // Counts calls to the launch entry point; qx expects exactly 1 even after two getConfigUrl
  // calls, so a session opened twice would show as 2.
  int launches = 0;
  std::u16string channel;
  std::u16string appKey;
};
// Global because recordLaunch is installed as a plain function pointer and can capture nothing;
// SetUp resets it before each test.
AnalyticsCalls gCalls;

// The middle argument is ignored; only the app key and channel of the last call are kept, while
// launches counts every call.
void recordLaunch(const char16_t* key, const char16_t*, const char16_t* channel) {
  ++gCalls.launches;
  gCalls.appKey = key;
  gCalls.channel = channel;
}

class InstallManLaunch : public testing::Test {
 protected:
  void SetUp() override {
    gCalls = {};
    analytics::EntryPoints entryPoints;
    entryPoints.launch = &recordLaunch;
    analytics::setEntryPoints(entryPoints);
  }
  // Handing back a default EntryPoints undoes the hook set in SetUp.
  void TearDown() override { analytics::setEntryPoints({}); }

  // Puts the installer's path first as the program name, so each test lists only options; the
  // InstallMan reads its command line through the lambda, which holds its own copy of the vector.
  static std::unique_ptr<InstallMan> withArguments(std::vector<std::u16string> args) {
    args.insert(args.begin(), u"/opt/tocata/tocata-installer");
    return std::make_unique<InstallMan>([args] { return args; });
  }
};

}  // namespace

TEST_F(InstallManLaunch, ConfigAddressesPerOptionSet) {
  const core::EnvironmentRow row = core::lookupEnvironment(core::flavour());
  struct Case {
    std::vector<std::u16string> args;
    std::string platform;
  };
  // Without options the platform address is the environment row's document; --json= and -c with a
  // separate value both set it; with --cfg= and -j both given, the -j address is expected.
  const Case cases[] = {
      {{}, row.platformDocument},
      {{u"--json=https://a.example/p.json"}, "https://a.example/p.json"},
      {{u"-c", u"https://b.example/p.json"}, "https://b.example/p.json"},
      {{u"--cfg=https://b.example/p.json", u"-j", u"https://a.example/p.json"}, "https://a.example/p.json"},
  };
  for (const auto& c : cases) {
    auto man = withArguments(c.args);
    EXPECT_EQ(man->getConfigUrl(true, false), c.platform);
    // Only the platform address follows the options: in every case the game and alternate game
    // addresses come from the environment row.
    EXPECT_EQ(man->getConfigUrl(false, false), row.gameConfig);
    EXPECT_EQ(man->getConfigUrl(false, true), row.alternateGameConfig);
    EXPECT_EQ(man->environmentKey(), core::flavour());
  }
}

TEST_F(InstallManLaunch, SetupOptionSetsMapIdOrDownloadName) {
  auto man = withArguments({u"--setup", u"/home/u/Downloads/Dragon Maze_setup.exe"});
  // Each InstallMan gets a getConfigUrl call before its mapDetails are read.
  man->getConfigUrl(true, false);
  auto tagged = withArguments({u"-s", u"/home/u/Downloads/tocata@12345 (2).exe"});
  tagged->getConfigUrl(true, false);
  // In qx "tocata@12345 (2).exe" gives map id 12345 and no download name, while "Dragon
  // Maze_setup.exe" gives no id; elsewhere the part before "_setup" becomes the download name and
  // the tagged name gives nothing.
  if (core::isQx()) {
    EXPECT_EQ(man->mapDetails().mapId, u"");
    EXPECT_EQ(tagged->mapDetails().mapId, u"12345");
    EXPECT_EQ(tagged->mapDetails().downloadName, u"");
  } else {
    EXPECT_EQ(man->mapDetails().downloadName, u"Dragon Maze");
    EXPECT_EQ(tagged->mapDetails().mapId, u"");
    EXPECT_EQ(tagged->mapDetails().downloadName, u"");
  }
}

TEST_F(InstallManLaunch, AnalyticsSessionOpensOnceInQxOnly) {
  auto man = withArguments({u"-l", u"partner"});
  man->getConfigUrl(true, false);
  // The second call must not open another session: launches stays 1.
  man->getConfigUrl(false, false);
  EXPECT_EQ(man->launchChannel(), "partner");
  if (core::isQx()) {
    EXPECT_EQ(gCalls.launches, 1);
    EXPECT_EQ(gCalls.channel, u"partner");
    EXPECT_EQ(gCalls.appKey, u"MA-3141-A0B1C2D3E4F5");
  } else {
    EXPECT_EQ(gCalls.launches, 0);
  }
}

TEST_F(InstallManLaunch, ChannelDefaultsToOfficialForAnalytics) {
  for (const auto& args : std::vector<std::vector<std::u16string>>{{}, {u"--channel="}}) {
    // Reset each round, so only this round's session is checked.
    gCalls = {};
    withArguments(args)->getConfigUrl(true, false);
    if (core::isQx()) {
      EXPECT_EQ(gCalls.channel, u"official");
    }
  }
}

TEST_F(InstallManLaunch, RejectedCommandLineYieldsNoAddressesAndNoSession) {
  // --cfg as the last argument has no value, so the whole command line is refused: an error is
  // reported, and no address, options or session follow, though --json was well formed.
  auto man = withArguments({u"--json=https://a.example/p.json", u"--cfg"});
  const auto problem = man->launchOptionsError();
  ASSERT_TRUE(problem.has_value());
  EXPECT_FALSE(problem->empty());
  EXPECT_EQ(man->getConfigUrl(true, false), "");
  EXPECT_EQ(man->getConfigUrl(false, false), "");
  EXPECT_FALSE(man->launchOptions().has_value());
  EXPECT_EQ(gCalls.launches, 0);
}
