/*
 * Implements the SDK test fixture and the upload, file and history readers declared in its header.
 * One collector process serves the whole suite, and the platform's active-window query is bound to
 * the atomic focused flag, so a test steers window focus just by storing to it. Before each test
 * XDG_DATA_HOME points at that test's scratch directory, so every SDK object from makeSdk keeps
 * its state, history and log files there. The collector is also put back into its ok mode before
 * each test. Suite teardown unbinds the query before the collector goes away.
 */
#include "sdk_test_support.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "analytics/tally_folders.h"
#include "platform/window_state.h"

namespace tocata::test {

std::unique_ptr<CollectorProcess> SdkTest::collector;
std::atomic<bool> SdkTest::focused{false};

// Each element of records is a string holding one record's JSON text. Parsing it into ordered_json
// keeps the members in their written order, which the header key-order checks depend on.
std::vector<OrderedJson> recordsOf(const nlohmann::json& upload) {
  std::vector<OrderedJson> out;
  for (const auto& line : upload["records"]) out.push_back(OrderedJson::parse(line.get<std::string>()));
  return out;
}

std::string shapeOf(const nlohmann::json& upload) {
  std::string shape;
  for (const auto& record : recordsOf(upload)) shape += record["dataType"].get<std::string>();
  return shape;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lower case, two digits per byte, high nibble first: 0xA7 becomes "a7". The result is compared
// with the bodyHex the collector reports.
std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Bytes 0 to 19 must be the SHA-1 of everything after them, and bytes 20 to 23 hold a
// little-endian int32 entry count. Each entry follows as a little-endian int32 length and then
// that many bytes. Example: one 5-byte entry makes a 33-byte file; at goes from 24 to 28 to 33,
// which equals the size, so that entry is returned. Bytes left over after the last entry yield
// nothing.
std::optional<std::vector<std::vector<std::uint8_t>>> historyEntries(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  const auto file = readBytes(path);
  if (file.size() < 24) return std::nullopt;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(file.data() + 20, file.size() - 20, digest);
  if (!std::equal(digest, digest + 20, file.begin())) return std::nullopt;
  auto int32At = [&](std::size_t at) {
    return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                     static_cast<std::uint32_t>(file[at + 3]) << 24);
  };
  std::vector<std::vector<std::uint8_t>> entries;
  std::size_t at = 24;
  for (std::int32_t i = 0, count = int32At(20); i < count; ++i) {
    const auto length = static_cast<std::size_t>(int32At(at));
    at += 4;
    entries.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + length));
    at += length;
  }
  if (at != file.size()) return std::nullopt;
  return entries;
}

void SdkTest::SetUpTestSuite() {
  collector = std::make_unique<CollectorProcess>();
  platform::setActiveWindowQuery([] { return focused.load(); });
}

void SdkTest::TearDownTestSuite() {
  platform::setActiveWindowQuery(nullptr);
  collector.reset();
}

void SdkTest::SetUp() {
  // The test stops at once if the collector reports port 0, since every test here uploads to it.
  ASSERT_NE(collector->port(), 0);
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  focused = false;
  collector->setMode("ok");
  collector->reset();
  collector->useInThisProcess();
}

void SdkTest::TearDown() { unsetenv("XDG_DATA_HOME"); }

std::unique_ptr<analytics::CAnalyticsMg> SdkTest::makeSdk(int sessionTimeoutMs, int watcherPeriodMs) {
  analytics::SdkTestSettings settings;
  settings.sessionTimeoutMs = sessionTimeoutMs;
  settings.watcherPeriodMs = watcherPeriodMs;
  return makeSdk(settings);
}

std::unique_ptr<analytics::CAnalyticsMg> SdkTest::makeSdk(const analytics::SdkTestSettings& settings) {
  auto sdk = std::make_unique<analytics::CAnalyticsMg>();
  sdk->setTestSettings(settings);
  return sdk;
}

void SdkTest::launch(analytics::CAnalyticsMg& sdk, const char16_t* channel) { sdk.AppLaunch(kKey, u"1.0.8", channel); }

std::filesystem::path SdkTest::dataFolder() const { return analytics::dataFolderFor(kKey, false); }

std::string SdkTest::logText() const { return readText(analytics::logFileFor(kKey, false)); }

// A false result needs a failed check made after the deadline, so even a timeout of 0 evaluates
// the condition once.
bool eventually(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tocata::test
