// The SDK end to end against the real collector: the records of a
// run in their exact form, several sessions in one body, bodies kept in daMetr.dat when the
// collector fails and sent first by the next run, and the exit's bounded waits.
#include <openssl/sha.h>

#include <chrono>
#include <ctime>

#include <fstream>

#include "analytics/data_store.h"
#include "core/deployment.h"
#include "analytics/locale_names.h"
#include "platform/device_info.h"
#include "platform/window_state.h"
#include "sdk_test_support.h"

using namespace tocata;
using namespace tocata::test;
using analytics::CAnalyticsMg;

namespace {

// Seconds since the epoch narrowed to int32, the same width the header's time fields are read back
// as.
std::int32_t now() { return static_cast<std::int32_t>(std::time(nullptr)); }

// Upper-case hex of the SHA-1, 40 characters. It is the expected value of the Hashed-APPKEY
// request header.
std::string sha1Hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[41];
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  return hex;
}

std::string str(std::int64_t v) { return std::to_string(v); }

// Builds an event record's exact text with members in the SDK's order: costTime, userId, latitude
// and longitude are fixed, and attributes are appended only when given. Example: eventRecord("U",
// "da_launch", 5) gives
// {"dataType":"e","sessionUuid":"U","eventId":"da_launch","category":"","label":"","occurTime":5,"costTime":0,"userId":"","latitude":0,"longitude":0}.
std::string eventRecord(const std::string& uuid, const std::string& id, std::int64_t occur,
                        const std::string& category = "", const std::string& label = "",
                        const std::string& attributes = "") {
  return R"({"dataType":"e","sessionUuid":")" + uuid + R"(","eventId":")" + id + R"(","category":")" + category +
         R"(","label":")" + label + R"(","occurTime":)" + str(occur) +
         R"(,"costTime":0,"userId":"","latitude":0,"longitude":0)" +
         (attributes.empty() ? "" : R"(,"attributes":)" + attributes) + "}";
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

// One run gives shape "hseeeec": header, session, da_launch, click, choose, da_exit, close. The
// path value holds a slash, a quote, a backslash and a newline to test escaping. The repeated key
// k tests that a later value replaces an earlier one.
TEST_F(SdkTest, LaunchTwoEventsAndExitMakeOneBodyInTheExactForm) {
  platform::setScreenSizeQuery([] { return platform::ScreenSize{1920, 1080}; });
  const std::int32_t before = now();
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppTrackEx(u"click", nullptr, nullptr, {{u"button", u"install"}, {u"path", u"a/b\"c\\d\n"}});
    sdk->AppTrackEx(u"choose", u"options", u"desk/top", {{u"k", u"1"}, {u"j", u"2"}, {u"k", u"3"}});
    sdk->AppExit();
  }
  // The fixed screen size is removed so later tests see the real query again.
  platform::setScreenSizeQuery(nullptr);
  const std::int32_t after = now();

  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& upload = uploads[0];
  // problems is the collector's list of faults found in the request; the streamed message says
  // which ones.
  ASSERT_TRUE(upload["problems"].empty()) << upload["problems"];
  ASSERT_EQ(shapeOf(upload), "hseeeec");
  const auto records = recordsOf(upload);

  // Header: members in order, values.
  const auto& h = records[0];
  // Iterating the ordered_json yields the keys in the order they were written in the text.
  std::vector<std::string> keys;
  for (auto it = h.begin(); it != h.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expectedKeys = {
      "dataType",       "uploadNum",        "uploadTime",    "persistedTime",  "appKey",        "appVersion",
      "appChannel",     "sdkVersion",       "deviceUdid",    "deviceAdid",     "devicePlatform", "deviceOs",
      "deviceOsVersion", "deviceModel",     "deviceMacAddr", "deviceResolution", "deviceCarrier", "deviceNetwork",
      "localeLanguage", "localeCountry"};
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_EQ(h["uploadNum"], 1);
  EXPECT_GE(h["uploadTime"].get<std::int32_t>(), before);
  EXPECT_LE(h["uploadTime"].get<std::int32_t>(), after);
  EXPECT_GE(h["persistedTime"].get<std::int32_t>(), before);
  EXPECT_LE(h["persistedTime"].get<std::int32_t>(), h["uploadTime"].get<std::int32_t>());
  EXPECT_EQ(h["appKey"], "TEST-APP-KEY");
  EXPECT_EQ(h["appVersion"], "1.0.8");
  EXPECT_EQ(h["appChannel"], "web");
  EXPECT_EQ(h["sdkVersion"], "1.0.8.0");
  // The device identity must be exactly 40 upper-case hex digits.
  EXPECT_EQ(h["deviceUdid"].get<std::string>().size(), 40u);
  EXPECT_EQ(h["deviceUdid"].get<std::string>().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(h["deviceAdid"], "");
  EXPECT_EQ(h["devicePlatform"], "Linux");
  EXPECT_EQ(h["deviceOs"], platform::osRelease().name);
  EXPECT_EQ(h["deviceOsVersion"], platform::osRelease().version);
  EXPECT_EQ(h["deviceModel"], platform::batteryPresent() ? "Laptop" : "Desktop");
  EXPECT_EQ(h["deviceResolution"], "1920x1080");
  EXPECT_EQ(h["deviceCarrier"], "");
  EXPECT_EQ(h["deviceNetwork"], "");
  // The expected names come from the same locale-to-LCID-to-names mapping applied to the
  // environment's language and territory.
  const auto names = analytics::localeNamesForLcid(analytics::lcidForLocale(platform::localeLanguageTerritory()));
  EXPECT_EQ(h["localeLanguage"], names.language);
  EXPECT_EQ(h["localeCountry"], names.country);
  // The header's text: compact, members in order, integers unquoted. The machine's own
  // description (system name and version, model, adapter address) lies between the two parts
  // written out here; its values are checked above.
  const std::string header = upload["records"][0];
  // Only the text before deviceOs and the text after deviceModel and deviceMacAddr are compared
  // literally, since those machine values vary between hosts.
  const std::string head = R"({"dataType":"h","uploadNum":1,"uploadTime":)" + str(h["uploadTime"].get<std::int64_t>()) +
                           R"(,"persistedTime":)" + str(h["persistedTime"].get<std::int64_t>()) +
                           R"(,"appKey":"TEST-APP-KEY","appVersion":"1.0.8","appChannel":"web",)" +
                           R"("sdkVersion":"1.0.8.0","deviceUdid":")" + h["deviceUdid"].get<std::string>() +
                           R"(","deviceAdid":"","devicePlatform":"Linux","deviceOs":")";
  const std::string tail = R"(","deviceResolution":"1920x1080","deviceCarrier":"","deviceNetwork":"",)" +
                           std::string(R"("localeLanguage":")") + names.language + R"(","localeCountry":")" +
                           names.country + R"("})";
  // This guard keeps substr below from starting before the text if the header were shorter than
  // both parts together.
  ASSERT_GE(header.size(), head.size() + tail.size()) << header;
  EXPECT_EQ(header.substr(0, head.size()), head);
  EXPECT_EQ(header.substr(header.size() - tail.size()), tail);

  // The six headers (the collector checked their form and order).
  EXPECT_EQ(upload["x-upload-time"], str(h["uploadTime"].get<std::int64_t>()));
  EXPECT_EQ(upload["SDK-Ver"], "1.0.8.0");
  EXPECT_EQ(upload["Hashed-APPKEY"], sha1Hex("TEST-APP-KEY"));
  // Content-Length must equal the body length the collector actually received.
  EXPECT_EQ(upload["Content-Length"], str(upload["bodyLength"].get<std::int64_t>()));

  // Session records in the exact form.
  const std::string uuid = records[1]["sessionUuid"];
  EXPECT_EQ(uuid.size(), 36u);
  const std::int64_t start = records[1]["sessionStartTime"];
  EXPECT_GE(start, before);
  EXPECT_EQ(upload["records"][1], R"({"dataType":"s","sessionUuid":")" + uuid + R"(","sessionStartTime":)" + str(start) +
                                      R"(,"sessionNum":1,"sessionInterval":0,"latitude":0,"longitude":0})");
  EXPECT_EQ(upload["records"][2], eventRecord(uuid, "da_launch", records[2]["occurTime"]));
  EXPECT_EQ(upload["records"][3], eventRecord(uuid, "click", records[3]["occurTime"], "", "",
                                              R"({"button":"install","path":"a\/b\"c\\d\n"})"));
  // The label desk/top is expected as desk\/top, since slashes are escaped in strings. For k, the
  // later value 3 is kept, but k stays in the first position, before j.
  EXPECT_EQ(upload["records"][4], eventRecord(uuid, "choose", records[4]["occurTime"], "options", "desk\\/top",
                                              R"({"k":"3","j":"2"})"));
  EXPECT_EQ(upload["records"][5], eventRecord(uuid, "da_exit", records[5]["occurTime"]));
  for (int i = 2; i <= 5; ++i) {
    EXPECT_GE(records[static_cast<std::size_t>(i)]["occurTime"].get<std::int64_t>(), start);
    EXPECT_LE(records[static_cast<std::size_t>(i)]["occurTime"].get<std::int64_t>(), after);
  }
  const std::int64_t close = records[6]["sessionCloseTime"];
  EXPECT_GE(close, start);
  EXPECT_LE(close, after);
  // sessionTotalLength is close minus start: a start of 1000 and a close of 1003 give 3.
  EXPECT_EQ(upload["records"][6], R"({"dataType":"c","sessionUuid":")" + uuid + R"(","sessionStartTime":)" +
                                      str(start) + R"(,"sessionCloseTime":)" + str(close) +
                                      R"(,"sessionTotalLength":)" + str(close - start) +
                                      R"(,"userId":"","latitude":0,"longitude":0})");

  // The state record carries the counters forward; nothing is left for the next run.
  analytics::CDataStore store(dataFolder());
  const auto state = store.loadState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->uploadNum(), 2);
  EXPECT_EQ(state->sessionCounter(), 1);
  EXPECT_EQ(state->lastCloseTime(), close);
  EXPECT_EQ(state->persistedTime(), h["persistedTime"].get<std::int32_t>());
  EXPECT_EQ(state->deviceUdid(), h["deviceUdid"].get<std::string>());
  EXPECT_FALSE(std::filesystem::exists(historyPath()));

  const std::string log = logText();
  EXPECT_NE(log.find("AppLaunch() Appkey:TEST-APP-KEY, AppVersion:1.0.8, AppChannel:web"), std::string::npos);
  EXPECT_NE(log.find("CEventCtrl::StartSends() Send current success."), std::string::npos);
  EXPECT_NE(log.find("AppExit() Exit"), std::string::npos);
  EXPECT_NE(log.find("EndLogFile"), std::string::npos);
}

// The two closed sessions go out as "hseechsec": each has its own header, numbered 1 and 2, inside
// one body. x-upload-time matches the later header (records[5]).
TEST_F(SdkTest, TwoSessionsClosedBeforeOnePassShareOneBodyWithConsecutiveUploadNumbers) {
  auto sdk = makeSdk();
  launch(*sdk);
  {
    // Holding the manager lock keeps the pass started by the first close from taking sessions
    // until both are closed.
    std::lock_guard lock(sdk->sessions().mutex());
    sdk->AppTrackEx(u"one", nullptr, nullptr, {});
    auto first = sdk->sessions().current();
    first->Signal();
    first->Close();
    sdk->AppTrackEx(u"two", nullptr, nullptr, {});
    auto second = sdk->sessions().current();
    ASSERT_NE(first, second);
    EXPECT_EQ(second->sessionNum(), first->sessionNum() + 1);
    second->Signal();
    second->Close();
    EXPECT_EQ(sdk->sessions().historySize(), 2u);
  }
  // Waits for the pass that runs once the lock is released.
  auto uploads = collector->waitForUploads(1);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(shapeOf(uploads[0]), "hseechsec");
  const auto records = recordsOf(uploads[0]);
  EXPECT_EQ(records[0]["uploadNum"], 1);
  EXPECT_EQ(records[5]["uploadNum"], 2);
  EXPECT_EQ(records[1]["sessionNum"], 1);
  EXPECT_EQ(records[6]["sessionNum"], 2);
  EXPECT_EQ(records[3]["eventId"], "one");
  EXPECT_EQ(records[7]["eventId"], "two");
  EXPECT_EQ(uploads[0]["x-upload-time"], str(records[5]["uploadTime"].get<std::int64_t>()));

  // The exit's body gets uploadNum 3 and shape "hsec": a new session that holds just one event.
  sdk->AppExit();
  uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(shapeOf(uploads[1]), "hsec");
  EXPECT_EQ(recordsOf(uploads[1])[0]["uploadNum"], 3);
}

// The first run's body is refused with status 500 and kept. The next run sends that stored body
// before its own, giving three uploads in all. The new body gets uploadNum 2, so the counter
// advanced even though upload 1 failed.
TEST_F(SdkTest, FailedBodyIsKeptInTheHistoryFileAndSentFirstByTheNextRun) {
  collector->setMode("status500");
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppTrackEx(u"first_run", nullptr, nullptr, {});
    sdk->AppExit();
    EXPECT_NE(logText().find("Error: CEventCtrl::StartSends() Send current failed, save to history!!"),
              std::string::npos);
  }
  auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const std::string failedBody = uploads[0]["bodyHex"];
  auto entries = historyEntries(historyPath());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(toHex(entries->front()), failedBody);

  collector->setMode("ok");
  {
    auto sdk = makeSdk();
    launch(*sdk);
    EXPECT_FALSE(std::filesystem::exists(historyPath()));  // loading deleted it
    sdk->AppTrackEx(u"second_run", nullptr, nullptr, {});
    sdk->AppExit();
  }
  uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[1]["bodyHex"], failedBody);    // the stored body first...
  EXPECT_EQ(uploads[1]["x-upload-time"], "0");      // ...before any header of this run was built
  EXPECT_EQ(recordsOf(uploads[1])[3]["eventId"], "first_run");
  EXPECT_EQ(recordsOf(uploads[2])[3]["eventId"], "second_run");
  EXPECT_EQ(recordsOf(uploads[2])[0]["uploadNum"], 2);
  EXPECT_FALSE(std::filesystem::exists(historyPath()));
  EXPECT_NE(logText().find("CEventCtrl::vSendHisSess() HttpSend history bufsize"), std::string::npos);
}

// Run two retries only the stored body; when that fails, its own body is added to the history
// without a send attempt. That leaves two collector requests with identical bodies and two history
// entries, oldest first.
TEST_F(SdkTest, StoredBodiesThatKeepFailingHoldBackTheNewBodyWithoutASendAttempt) {
  collector->setMode("status500");
  for (const char16_t* name : {u"run_one", u"run_two"}) {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppTrackEx(name, nullptr, nullptr, {});
    sdk->AppExit();
  }
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 2u);  // run two only retried the stored body
  EXPECT_EQ(uploads[0]["bodyHex"], uploads[1]["bodyHex"]);
  const auto entries = historyEntries(historyPath());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(toHex(entries->at(0)), uploads[0]["bodyHex"]);  // oldest first, the new one behind it
  EXPECT_NE(toHex(entries->at(1)), uploads[0]["bodyHex"]);
}

// The parameter is the collector mode for one run. Each mode is an answer the SDK must treat as a
// failed upload.
class SdkFailingCollector : public SdkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SdkFailingCollector, AnswerThatIsNotExactlyRightFailsTheUploadAndKeepsTheBody) {
  collector->setMode(GetParam());
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // An empty problems list shows the request itself was well formed, so the failure comes only
  // from the answer.
  EXPECT_TRUE(uploads[0]["problems"].empty());
  const auto entries = historyEntries(historyPath());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(toHex(entries->front()), uploads[0]["bodyHex"]);
}

INSTANTIATE_TEST_SUITE_P(Modes, SdkFailingCollector,
                         ::testing::Values("charset", "space", "status500", "contenttype", "longbody", "close"));

// The deployment port is changed to a loopback port that is not listening, so the connection fails
// and the body must go to the history. The change persists in the process's global deployment
// settings.
TEST_F(SdkTest, UnreachableCollectorKeepsTheBody) {
  core::DeploymentSettings settings = core::deploymentSettings();
  settings.analyticsPort = closedLoopbackPort();
  core::setDeploymentSettings(settings);
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  const auto entries = historyEntries(historyPath());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

TEST_F(SdkTest, UploadAtExitUsesTwoSecondTimeOuts) {
  // A collector that answers nothing for 30 s. The exit's upload gives up by its own 2000 ms
  // time-out, well within a grace of 20 s; the time-out of an upload before the exit is set
  // beyond the silence, so an exit upload on that time-out would outlast the grace.
  collector->setMode("hang");
  analytics::SdkTestSettings settings;
  settings.uploadTimeoutMs = 120'000;
  settings.uploadGraceMs = 20'000;
  auto sdk = makeSdk(settings);
  launch(*sdk);
  const auto started = std::chrono::steady_clock::now();
  sdk->AppExit();
  // An elapsed time of at least 1.5 s shows the exit did wait out most of its 2000 ms time-out.
  // The missing cancel message shows it ended before the 20 s grace ran out.
  EXPECT_GE(seconds(started), 1.5);
  EXPECT_EQ(logText().find("cancelling it"), std::string::npos) << "the exit's upload outlasted its time-out";
  const auto entries = historyEntries(historyPath());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

TEST_F(SdkTest, UploadStillRunningAfterTheGraceIsCancelledAndItsBodyKept) {
  // An answer that keeps coming for 30 s. The exit's time-out is set far beyond that, and the
  // waits after the grace end well before it: only the cancel can end the transfer within them.
  collector->setMode("trickle");
  analytics::SdkTestSettings settings;
  settings.uploadGraceMs = 1000;
  settings.exitUploadTimeoutMs = 120'000;
  settings.cancelledUploadWaitMs = 10'000;
  auto sdk = makeSdk(settings);
  launch(*sdk);
  sdk->AppTrackEx(u"slow", nullptr, nullptr, {});
  const auto started = std::chrono::steady_clock::now();
  sdk->AppExit();
  // The body is compared with the one the collector saw, and the log must show the cancel and the
  // save. It must not show the history being busy.
  EXPECT_GE(seconds(started), 1.0);  // the grace was given
  // The cancelled transfer put its body back before the history was written.
  const auto entries = historyEntries(historyPath());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(toHex(entries->front()), collector->uploads()[0]["bodyHex"]);
  const std::string log = logText();
  EXPECT_NE(log.find("upload still running after 1000 ms, cancelling it"), std::string::npos);
  EXPECT_NE(log.find("Send current failed, save to history"), std::string::npos);
  EXPECT_EQ(log.find("the history is still in use"), std::string::npos);
  // No SDK thread is left behind: the object's threads have all ended (a transfer the cancel
  // missed would trickle on for half a minute).
  EXPECT_TRUE(sdk->threads().waitIdleFor(std::chrono::seconds(10)));
}

// A period of 10 ms makes 120 rounds about 1.2 s, well inside the 10 s wait. The second upload
// must repeat the failed first body byte for byte. After that, the in-memory history count is 0
// and the exit leaves no history file.
TEST_F(SdkTest, WatcherSendsStoredBodiesEvery120Rounds) {
  collector->setMode("status500");
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  collector->setMode("ok");
  auto sdk = makeSdk(120000, 10);  // 120 rounds of 10 ms
  launch(*sdk);
  const auto uploads = collector->waitForUploads(2, 10000);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1]["bodyHex"], uploads[0]["bodyHex"]);
  EXPECT_NE(logText().find("CEventCtrl::CheckWnds() wake up the send thread."), std::string::npos);
  EXPECT_EQ(sdk->control().historyCount(), 0u);
  sdk->AppExit();
  EXPECT_FALSE(std::filesystem::exists(historyPath()));
}

TEST_F(SdkTest, FlippedBitInTheStateFileRestartsTheCounters) {
  std::string firstUdid;
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppTrackEx(u"a", nullptr, nullptr, {});
    sdk->AppExit();
    firstUdid = sdk->appInfo().deviceUdid();
  }
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(recordsOf(uploads[1])[0]["uploadNum"], 2);
  EXPECT_EQ(recordsOf(uploads[1])[1]["sessionNum"], 2);

  // The state file must be 76 bytes; one bit of one byte inside it is flipped. The next run then
  // starts again from uploadNum 1, sessionNum 1 and sessionInterval 0, with a fresh persistedTime.
  auto bytes = readBytes(statePath());
  ASSERT_EQ(bytes.size(), 76u);
  bytes[50] ^= 0x04;
  std::ofstream(statePath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::int32_t before = now();
  {
    auto sdk = makeSdk();
    launch(*sdk);
    sdk->AppExit();
  }
  uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 3u);
  const auto records = recordsOf(uploads[2]);
  EXPECT_EQ(records[0]["uploadNum"], 1);
  EXPECT_EQ(records[1]["sessionNum"], 1);
  EXPECT_EQ(records[1]["sessionInterval"], 0);
  EXPECT_GE(records[0]["persistedTime"].get<std::int32_t>(), before);
  // The identity is computed anew, from the same adapter address.
  EXPECT_EQ(records[0]["deviceUdid"], firstUdid);
}

// The key cycles A to Z over 150 characters. The data and log folders use only its first 100
// characters, while the log file name and the uploaded appKey keep all 150.
TEST_F(SdkTest, KeyOf150CharactersKeepsItsFilesInAHundredCharacterFolder) {
  std::u16string key;
  for (int i = 0; i < 150; ++i) key.push_back(static_cast<char16_t>(u'A' + i % 26));
  {
    auto sdk = makeSdk();
    sdk->AppLaunch(key.c_str(), u"1.0.8", u"web");
    sdk->AppExit();
  }
  const auto folder = dir.path() / "CorvaneTally" / std::string(key.begin(), key.begin() + 100);
  EXPECT_TRUE(std::filesystem::exists(folder / "daEvc.dat"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "CorvaneTallyLog" / std::string(key.begin(), key.begin() + 100) /
                                      ("tally_" + std::string(key.begin(), key.end()) + ".log")));
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(recordsOf(uploads[0])[0]["appKey"], std::string(key.begin(), key.end()));
}

TEST_F(SdkTest, CharacterOutsideTheCodePageIsSentAsAQuestionMark) {
  auto sdk = std::make_unique<CAnalyticsMg>();
  analytics::SdkTestSettings settings;
  settings.charset = "ISO-8859-1";  // a one-byte code page in place of the locale's
  sdk->setTestSettings(settings);
  launch(*sdk);
  sdk->AppTrackEx(u"caf\u00e9", nullptr, u"\u4e2d\u6587 ok", {{u"\u00fc", u"\u00e9\u4e2d"}});
  sdk->AppExit();
  const auto uploads = collector->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_TRUE(uploads[0]["problems"].empty());
  const std::string record = uploads[0]["records"][3];  // the body is UTF-8 again
  EXPECT_NE(record.find("\"eventId\":\"caf\xC3\xA9\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"label\":\"?? ok\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"attributes\":{\"\xC3\xBC\":\"\xC3\xA9?\"}"), std::string::npos) << record;
}
