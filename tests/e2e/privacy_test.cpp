// Usage reports can be turned off: with TOCATA_NO_ANALYTICS=1, or a deployment whose
// "analytics" is false, a whole unattended install against the local mirror records nothing
// (no analytics files in the user's data folder) and sends nothing to the mirror's collector;
// the same install with reports on does both, so the test can tell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

std::size_t uploadsAt(const MirrorServer& mirror) {
  const RunResult r = runProgram("/usr/bin/curl", {"-s", "http://127.0.0.1:" +
                                                              std::to_string(mirror.info()["collectorPort"].get<int>()) +
                                                              "/_uploads"});
  return r.exitCode == 0 ? nlohmann::json::parse(r.out).size() : 0;
}

TEST(Privacy, UsageReportsCanBeTurnedOffByTheUserOrTheDeployment) {
  MirrorServer mirror;
  ScratchDir scratch;
  std::ifstream in(mirror.deploymentFile());
  nlohmann::json settings = nlohmann::json::parse(in);
  settings["analytics"] = false;
  std::ofstream(scratch / "no-analytics.json") << settings.dump();
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool reports;
  };
  const Case cases[] = {
      {"TOCATA_NO_ANALYTICS=1", {mirror.deploymentVariable(), "TOCATA_NO_ANALYTICS=1"}, false},
      {"the deployment says no", {"TOCATA_DEPLOYMENT=" + (scratch / "no-analytics.json").string()}, false},
      // Last, so the uploads counted before are this run's alone.
      {"reports on", {mirror.deploymentVariable()}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = scratch / std::to_string(&c - cases);
    std::vector<std::string> env = c.env;
    env.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    const RunResult r = runProgram(installerPath(), silentInstallArguments(folder / "arenaplay", {"--no-launch"}), env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // An upload may still be on its way when the program has ended.
    std::size_t uploads = 0;
    for (int i = 0; i < (c.reports ? 100 : 20) && (uploads = uploadsAt(mirror)) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(uploads > 0, c.reports) << uploads;
    EXPECT_EQ(fs::exists(folder / "data" / "CorvaneTally"), c.reports);
  }
}

}  // namespace
}  // namespace tocata::test
