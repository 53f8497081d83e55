// tocata-tool analytics: the real entry points in a separate process per run, against the
// collector; a failing collector leaves the body for the next run.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "collector_process.h"
#include "support/test_paths.h"

using namespace tocata::test;

// Each runProgram call is a separate tool process. The environment points its data home at the
// scratch directory and its deployment file at the collector's settings. The first run records
// click (with two attributes) and plain, giving seven records: header, session, launch, click,
// plain, exit and close. The printed JSON reports where the files went.
TEST(ToolAnalytics, RecordsTheEventsUploadsThemAndTellsWhereTheFilesAre) {
  CollectorProcess collector;
  ASSERT_NE(collector.port(), 0);
  ScratchDir dir;
  std::ofstream(dir / "deployment.json") << collector.deploymentJson();
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir.path().string(),
                                        "TOCATA_DEPLOYMENT=" + (dir / "deployment.json").string()};

  auto r = runProgram(toolPath(), {"analytics", "--channel", "store", "click:button=install,k=1", "plain"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["appKey"], "MA-3141-A0B1C2D3E4F5");
  EXPECT_EQ(out["appChannel"], "store");
  EXPECT_EQ(out["dataFolder"], (dir.path() / "CorvaneTally" / "MA-3141-A0B1C2D3E4F5").string());
  EXPECT_TRUE(std::filesystem::exists(out["stateFile"].get<std::string>()));
  EXPECT_EQ(out["unsentBodiesKept"], false);
  const std::string logFile = out["logFile"];
  EXPECT_EQ(logFile, (dir.path() / "CorvaneTallyLog" / "MA-3141-A0B1C2D3E4F5" /
                      "tally_MA-3141-A0B1C2D3E4F5.log").string());
  std::ifstream log(logFile);
  const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logText.find("InitLogFile"), std::string::npos);
  EXPECT_NE(logText.find("EndLogFile"), std::string::npos);

  auto uploads = collector.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_TRUE(uploads[0]["problems"].empty());
  const auto& records = uploads[0]["records"];
  ASSERT_EQ(records.size(), 7u);
  EXPECT_NE(records[3].get<std::string>().find(R"("eventId":"click")"), std::string::npos);
  EXPECT_NE(records[3].get<std::string>().find(R"("attributes":{"button":"install","k":"1"})"), std::string::npos);
  EXPECT_NE(records[4].get<std::string>().find(R"("eventId":"plain")"), std::string::npos);

  // Under OTHER-KEY, a charset answer fails the upload, so the tool reports that bodies were kept.
  // The next run with the same key sends the kept body first, giving upload 2 equal to upload 1,
  // and then its own event in upload 3.
  collector.setMode("charset");
  r = runProgram(toolPath(), {"analytics", "--key", "OTHER-KEY", "failing"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["unsentBodiesKept"], true);

  collector.setMode("ok");
  r = runProgram(toolPath(), {"analytics", "--key", "OTHER-KEY", "next"}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["unsentBodiesKept"], false);
  uploads = collector.uploads();
  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(uploads[2]["bodyHex"], uploads[1]["bodyHex"]);  // the kept body goes first
  EXPECT_NE(uploads[3]["text"].get<std::string>().find(R"("eventId":"next")"), std::string::npos);
}

// An event given as a name with a colon but no key=value pair is rejected with exit code 2 and the
// message "not an event".
TEST(ToolAnalytics, RejectsAMalformedEvent) {
  const auto r = runProgram(toolPath(), {"analytics", "name:novalue"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("not an event"), std::string::npos);
}
