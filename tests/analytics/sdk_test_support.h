#pragma once
// Shared pieces of the SDK tests: a fixture with the collector, a fresh data home and a
// controllable window focus; and readers for the uploads, the files and the log.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analytics/analytics_mg.h"
#include "collector_process.h"
#include "support/test_paths.h"

namespace tocata::test {

using OrderedJson = nlohmann::ordered_json;

// The records of one upload as parsed objects (members in their order).
std::vector<OrderedJson> recordsOf(const nlohmann::json& upload);
// The record types of one upload, e.g. "hseec".
std::string shapeOf(const nlohmann::json& upload);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
std::string toHex(const std::vector<std::uint8_t>& bytes);
// The entries of a history file, or nothing when the file is absent or its digest is wrong.
std::optional<std::vector<std::vector<std::uint8_t>>> historyEntries(const std::filesystem::path& path);

class SdkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A new SDK object: one "run" of the program.
  std::unique_ptr<analytics::CAnalyticsMg> makeSdk(int sessionTimeoutMs = 120000, int watcherPeriodMs = 1000);
  std::unique_ptr<analytics::CAnalyticsMg> makeSdk(const analytics::SdkTestSettings& settings);
  void launch(analytics::CAnalyticsMg& sdk, const char16_t* channel = u"web");

  std::filesystem::path dataFolder() const;
  std::filesystem::path statePath() const { return dataFolder() / "daEvc.dat"; }
  std::filesystem::path historyPath() const { return dataFolder() / "daMetr.dat"; }
  std::string logText() const;

  static constexpr const char16_t* kKey = u"TEST-APP-KEY";
  static std::unique_ptr<CollectorProcess> collector;
  static std::atomic<bool> focused;
  ScratchDir dir;
};

// Polls `condition` every 10 ms for up to `timeoutMs`; true when it held.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace tocata::test
