// tocata-installer --silent when the release service cannot be had: the line it ends with names
// the host and the cause (libcurl's words or the HTTP status), never a damaged download, and a
// download that never received a byte leaves nothing behind. Run against the local mirror, made
// unreachable in one way per case, and against the built-in deployment's placeholder hosts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// The mirror's deployment settings with `changes` applied (a key mapped to null is removed).
fs::path changedDeployment(const MirrorServer& mirror, const fs::path& folder, const nlohmann::json& changes) {
  std::ifstream in(mirror.deploymentFile());
  nlohmann::json settings = nlohmann::json::parse(in);
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null()) {
      settings.erase(key);
    } else {
      settings[key] = value;
    }
  }
  const fs::path file = folder / "deployment.json";
  std::ofstream(file) << settings.dump();
  return file;
}

TEST(HonestFailures, TheLastLineNamesTheHostAndTheCause) {
  MirrorServer mirror;
  ScratchDir scratch;
  struct Case {
    const char* what;
    nlohmann::json changes;  // to the mirror's settings; nullptr: no settings at all
    const char* cause;       // in the last line
    std::string removed;     // a file taken from the mirror (for this case and the later ones)
    int exitCode;            // 5 when the documents did not come (whatever then failed), 7 a download
  };
  const Case cases[] = {
      {"the built-in deployment's placeholder hosts", nullptr, "placeholder host", "", 5},
      {"a server whose certificate is not trusted", {{"caFile", nullptr}}, "SSL certificate problem", "", 5},
      {"a release file that is not there", nlohmann::json::object(), "not found (HTTP 404)",
       "files/" + mirror.info()["setupName"].get<std::string>(), 7},
      {"a release document that is not there", nlohmann::json::object(), "HTTP 404",
       "4/pf/ver/latest_platform_installer.json", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.removed.empty()) fs::remove(mirror.www() / c.removed);
    const fs::path folder = scratch / std::to_string(&c - cases);
    fs::create_directories(folder);
    const std::string settings =
        c.changes.is_null() ? (folder / "none.json").string() : changedDeployment(mirror, folder, c.changes).string();
    if (c.changes.is_null()) std::ofstream(settings) << "{}";  // the built-in values throughout
    const RunResult r = runProgram(installerPath(),
                                   {"--silent", "--dir", (folder / "arenaplay").string(), "--retries", "0",
                                    "--no-launch"},
                                   {"TOCATA_DEPLOYMENT=" + settings});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string last = r.err.substr(r.err.rfind("tocata-installer: "));
    EXPECT_NE(last.find(c.cause), std::string::npos) << last;
    if (c.changes.is_null()) {
      EXPECT_NE(last.find("TOCATA_DEPLOYMENT"), std::string::npos) << last;
    }
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    // Nothing was received, so nothing is left where the downloads go.
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "arenaplay" || name == "deployment.json" || name == "none.json") << name;
    }
  }
}

TEST(HonestFailures, AGameTheMapServiceDoesNotKnowIsAWarning) {
  MirrorServer mirror;
  // Neither of the map service's answers names a game.
  mirror.writeDocument("/api/qxms/map/search_by_file_name", R"({"data": {}})");
  mirror.writeDocument("/message/v1/installer/background", R"({"status": 404, "data": {}})");
  ScratchDir scratch;
  const RunResult r = runProgram(installerPath(), silentInstallArguments(scratch / "arenaplay", {"--no-launch"}),
                                 {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("tocata-installer: warning: the map service did not find the game"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tocata::test
