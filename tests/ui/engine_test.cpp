// The window's engine layer with a real GTK window and WebKit view on a private X server. The
// page is this folder's own packed bundle (res/, served as "this://app/..."), whose functions
// echo what they receive back through native member calls, so each test compares what the
// program sent with what came back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/test_paths.h"
#include "support/xvfb_display.h"
#include "ui/ui_engine.h"

namespace tocata::ui {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 60s;  // a bound against hangs, not a speed requirement

struct MemberCall {
  std::string member;
  std::vector<ScriptValue> args;
};

class RecordingMembers : public INativeMembers {
 public:
  std::vector<MemberCall> calls;
  std::function<MemberResult(std::string_view)> answer;

  MemberResult call(std::string_view member, const std::vector<ScriptValue>& args) override {
    calls.push_back({std::string(member), args});
    return answer ? answer(member) : MemberResult::ok();
  }
  bool saw(std::string_view member, const ScriptValue& firstArg) const {
    for (const auto& c : calls) {
      if (c.member == member && !c.args.empty() && c.args[0] == firstArg) return true;
    }
    return false;
  }
};

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto& x = test::ensureXvfbDisplay();
    ASSERT_FALSE(x.display.empty()) << x.error;
    engine_ = open();
    ASSERT_TRUE(engine_);
  }

  std::unique_ptr<UiEngine> open() {
    EngineOptions options;
    options.resourceRoot = "/ui-test";
    EngineStart start = UiEngine::create(options);
    EXPECT_TRUE(start.engine) << start.error;
    if (!start.engine) return nullptr;
    start.engine->setNativeMembers(&members_);
    start.engine->show();
    UiEngine& engine = *start.engine;
    EXPECT_TRUE(engine.runUntil([&] { return engine.documentLoaded(); }, kWait)) << "the test page did not load";
    return std::move(start.engine);
  }

  // Calls a page function and waits for its (awaited) result.
  CallOutcome call(const std::string& name, const std::vector<ScriptValue>& args = {}) {
    auto out = std::make_shared<std::optional<CallOutcome>>();
    engine_->callFunction(name, args, [out](const CallOutcome& o) { *out = o; });
    EXPECT_TRUE(engine_->runUntil([&] { return out->has_value(); }, kWait)) << name << " did not answer";
    return out->value_or(CallOutcome{{}, std::string("no answer")});
  }

  std::string callText(const std::string& name, const std::vector<ScriptValue>& args = {}) {
    const CallOutcome outcome = call(name, args);
    return outcome.error ? "error:" + *outcome.error : argText(outcome.value);
  }

  RecordingMembers members_;
  std::unique_ptr<UiEngine> engine_;
};

TEST_F(EngineTest, SchemesAnswerPackedFilesAndNothingFromDisk) {
  // Files that exist on disk where a disk-reading scheme would look: the test folder beside
  // res/ and the working directory.
  const auto onDisk = test::sourceDir() / "tests" / "ui" / "CMakeLists.txt";
  ASSERT_TRUE(std::filesystem::exists(onDisk));
  const auto cwdFile = std::filesystem::current_path() / "cwd-file.txt";
  std::ofstream(cwdFile) << "from the working directory";

  struct Case {
    const char* function;
    std::string url;
    const char* expected;
  };
  const Case cases[] = {
      {"fetchText", "this://app/hello.txt", "ok:packed text: \xC3\xBCn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9\n"},
      {"loadImage", "this://app/dot.png", "loaded"},
      {"loadImage", "res:dot.png", "loaded"},
      {"fetchText", "this://app/missing.txt", "failed"},
      {"loadImage", "res:missing.png", "failed"},
      {"fetchText", "this://app/cwd-file.txt", "failed"},
      {"fetchText", "this://app/../CMakeLists.txt", "failed"},
      {"fetchText", "this://app/%2e%2e/CMakeLists.txt", "failed"},
      {"fetchText", "this://app/..%2fCMakeLists.txt", "failed"},
      {"fetchText", "this://app//" + onDisk.string(), "failed"},
      {"loadImage", "res:../res/dot.png", "failed"},
      {"loadImage", "res:" + (test::sourceDir() / "tests" / "ui" / "res" / "dot.png").string(), "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(callText(c.function, {c.url}), c.expected);
  }
  std::filesystem::remove(cwdFile);  // wherever the test was run from, nothing stays there
}

TEST_F(EngineTest, HostileArgumentsReachThePageVerbatimAndRunNothing) {
  const std::vector<ScriptValue> args = {
      ScriptValue("it's \"quoted\""),
      ScriptValue("back\\slash \\\" \\n \\u0041"),
      ScriptValue("</script><script>window.injected = true</script>"),
      ScriptValue("\"); window.injected = true; (\""),
      ScriptValue("'); window.injected = true; ('`${window.injected = true}`"),
      ScriptValue("line\nbreak\r\n\xE2\x80\xA8\xE2\x80\xA9 tab\t"),
      ScriptValue("emoji \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E \xE5\xAE\x89\xE8\xA3\x85"),
      ScriptValue(std::string(300000, 'x') + "\"'\\"),
      ScriptValue(""),
      ScriptValue(true),
      ScriptValue(false),
      ScriptValue(42),
      ScriptValue(-1),
      ScriptValue(2.5),
      ScriptValue(5368709120.0),
      ScriptValue(Null{}),
      ScriptValue(),
      ScriptValue("after the empty ones"),
  };
  EXPECT_EQ(callText("echo", args), "undefined");
  ASSERT_EQ(members_.calls.size(), 1u);
  EXPECT_EQ(members_.calls[0].member, "trackEx");
  ASSERT_EQ(members_.calls[0].args.size(), args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(members_.calls[0].args[i] == args[i]) << argText(members_.calls[0].args[i]).substr(0, 80);
  }
  EXPECT_EQ(callText("echoCalls"), "1");
  EXPECT_EQ(callText("markerSet"), "false");
  // A function name is looked up, never run as text.
  EXPECT_EQ(callText("markerSet(); window.injected = true; echo"), "undefined");
  EXPECT_EQ(callText("markerSet"), "false");
}

TEST_F(EngineTest, MissingFunctionsAreIgnoredAndScriptErrorsReported) {
  const CallOutcome missing = call("noSuchFunction", {ScriptValue(1)});
  EXPECT_FALSE(missing.error);
  EXPECT_TRUE(missing.value.isUndefined());

  const CallOutcome thrown = call("throwsError");
  ASSERT_TRUE(thrown.error);
  EXPECT_NE(thrown.error->find("thrown by the page"), std::string::npos) << *thrown.error;
}

TEST_F(EngineTest, MemberCallsSettleTheScriptsPromise) {
  struct Case {
    std::function<MemberResult(std::string_view)> answer;
    const char* expected;
  };
  const Case cases[] = {
      {[](std::string_view) { return MemberResult::ok(true); }, "resolved:boolean:true"},
      {[](std::string_view) { return MemberResult::ok(); }, "resolved:undefined:undefined"},
      {[](std::string_view) { return MemberResult::ok(ScriptValue(Null{})); }, "resolved:object:null"},
      {[](std::string_view) { return MemberResult::ok(ScriptValue("/home/user/arenaplay")); },
       "resolved:string:/home/user/arenaplay"},
      {[](std::string_view) { return MemberResult::ok(ScriptValue(-7)); }, "resolved:number:-7"},
      {[](std::string_view) { return MemberResult::fail("disk full"); }, "rejected:true:disk full"},
      {[](std::string_view) -> MemberResult { throw std::runtime_error("native member threw"); },
       "rejected:true:native member threw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    members_.answer = c.answer;
    EXPECT_EQ(callText("callMember", {ScriptValue("isInstalled"), ScriptValue("arena")}), c.expected);
  }
  ASSERT_EQ(members_.calls.size(), std::size(cases));
  EXPECT_EQ(members_.calls[0].member, "isInstalled");
  EXPECT_EQ(members_.calls[0].args, std::vector<ScriptValue>{ScriptValue("arena")});

  // Values a script passes that have no counterpart in the program arrive in a defined form.
  members_.answer = {};
  EXPECT_EQ(callText("sendUnusualValues"), "resolved:undefined:undefined");
  ASSERT_EQ(members_.calls.size(), std::size(cases) + 1);
  const std::vector<ScriptValue> expected = {ScriptValue(), ScriptValue(Null{}), ScriptValue("[object Object]"),
                                             ScriptValue("1,2"), ScriptValue(3), ScriptValue(3.25)};
  EXPECT_EQ(members_.calls.back().args, expected);

  // Only the documented members reach the program, also when a script posts directly.
  const std::string raw = callText("postRaw", {ScriptValue("evalAnything")});
  EXPECT_EQ(raw.rfind("rejected:", 0), 0u) << raw;
  EXPECT_EQ(members_.calls.size(), std::size(cases) + 1);

  engine_->setNativeMembers(nullptr);
  EXPECT_EQ(callText("callMember", {ScriptValue("track"), ScriptValue("x")}).rfind("rejected:true:", 0), 0u);
}

TEST_F(EngineTest, BridgeIsInEveryFrameWithTheWindowsHandle) {
  const std::string handle = std::to_string(engine_->windowHandle());
  EXPECT_NE(engine_->windowHandle(), 0u);
  EXPECT_EQ(callText("bridgeState"), "function,function,true," + handle + ",function," + handle);
}

TEST_F(EngineTest, ViewShowsOnlyItsOwnDocuments) {
  // escape.htm is packed, so only the navigation rule keeps it out when asked for as "res:".
  test::ScratchDir dir;
  std::ofstream(dir / "escape.htm") << "<script>nativeInterface.track('escaped')</script>";
  for (const std::string& url : {std::string("res:escape.htm"), "file://" + (dir / "escape.htm").string()}) {
    SCOPED_TRACE(url);
    call("navigate", {ScriptValue(url)});
    // A document that loaded would report at once; the wait only bounds how long we look.
    EXPECT_FALSE(engine_->runUntil([&] { return members_.saw("track", ScriptValue("escaped")); }, 5s));
  }

  call("navigate", {ScriptValue("this://app/second.htm")});
  EXPECT_TRUE(engine_->runUntil([&] { return members_.saw("track", ScriptValue("second document")); }, kWait));
  EXPECT_FALSE(members_.saw("track", ScriptValue("escaped")));
}

TEST_F(EngineTest, PostsFromOtherThreadsArriveOnTheUiThreadInOrder) {
  const auto uiThread = std::this_thread::get_id();
  std::vector<std::int64_t> received;
  bool allOnUiThread = true;
  engine_->setMessageHandler([&](const UiMessage& m) {
    allOnUiThread = allOnUiThread && std::this_thread::get_id() == uiThread;
    received.push_back(m.wParam);
  });
  constexpr int kCount = 2000;
  std::thread worker([poster = engine_->poster()] {
    for (int i = 0; i < kCount; ++i) poster.post({UM_DOWNLOAD_PROGRESS, i, 0});
  });
  // A post from the UI thread itself is handled later by the loop, never inside post().
  engine_->poster().post({UM_INSTALL_FINISHED, -1, 0});
  EXPECT_TRUE(received.empty());
  worker.join();
  ASSERT_TRUE(engine_->runUntil([&] { return received.size() == kCount + 1; }, kWait));
  EXPECT_TRUE(allOnUiThread);
  std::vector<std::int64_t> fromWorker;
  for (auto v : received) {
    if (v != -1) fromWorker.push_back(v);
  }
  ASSERT_EQ(fromWorker.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(fromWorker[static_cast<std::size_t>(i)], i);
}

// A handler that throws (out of memory, say) would unwind through GLib's C frames; the message
// is dropped instead and the window goes on handling the next ones.
TEST_F(EngineTest, AHandlerThatThrowsLosesItsMessageOnly) {
  std::vector<std::int64_t> received;
  engine_->setMessageHandler([&](const UiMessage& m) {
    if (m.wParam == 1) throw std::runtime_error("the handler failed");
    if (m.wParam == 2) throw 42;
    received.push_back(m.wParam);
  });
  for (int i = 0; i < 4; ++i) engine_->poster().post({UM_DOWNLOAD_PROGRESS, i, 0});
  ASSERT_TRUE(engine_->runUntil([&] { return received.size() == 2; }, kWait));
  EXPECT_EQ(received, (std::vector<std::int64_t>{0, 3}));
  EXPECT_TRUE(engine_->isOpen());
}

TEST_F(EngineTest, PostsAfterTheWindowIsGoneAreDropped) {
  std::atomic<int> handled{0};
  engine_->setMessageHandler([&](const UiMessage&) { ++handled; });
  const MessagePoster poster = engine_->poster();

  // The page closes its window: the main loop of the window ends.
  engine_->callFunction("closeWindow", {});
  EXPECT_TRUE(engine_->runUntil([&] { return !engine_->isOpen(); }, kWait));
  std::thread([poster] { for (int i = 0; i < 100; ++i) poster.post({UM_DOWNLOAD_PROGRESS, i, 0}); }).join();

  // Posts queued before the engine goes away, and posts after it is destroyed.
  engine_.reset();
  std::thread([poster] { for (int i = 0; i < 100; ++i) poster.post({UM_INSTALL_PROGRESS, i, 0}); }).join();

  // A second window's marker is dispatched after anything the first one left queued.
  auto second = open();
  ASSERT_TRUE(second);
  bool marker = false;
  second->setMessageHandler([&](const UiMessage&) { marker = true; });
  second->poster().post({UM_CONFIG_INVALID, 0, 0});
  ASSERT_TRUE(second->runUntil([&] { return marker; }, kWait));
  EXPECT_EQ(handled.load(), 0);
}

}  // namespace
}  // namespace tocata::ui
