// CMainWnd without a browser: what it asks of its window (script calls, posts, show) recorded by
// a stand-in host, since these rules are about the program's side of the bridge; the page's
// side is driven through WebDriver in installer_window_test.cpp. The controller is the real one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "app/install_man.h"
#include "app/install_manifest.h"
#include "core/deployment.h"
#include "core/flavour.h"
#include "platform/text.h"
#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "support/wait_until.h"
#include "system/create_shortcut.h"
#include "system/is_product_installed.h"
#include "system/registry_store.h"
#include "ui/main_wnd.h"
#include "ui/reconnect_gate.h"

namespace fs = std::filesystem;

namespace tocata::ui {
namespace {

struct Call {
  std::string name;
  std::vector<ScriptValue> args;
};

class RecordingHost : public IWindowHost {
 public:
  void callFunction(const std::string& name, std::vector<ScriptValue> args) override {
    calls.push_back({name, std::move(args)});
  }
  void post(const UiMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex);
    posts.push_back(message);
  }
  void center() override {}
  void show() override { ++shown; }
  void quit() override { ++quits; }
  Origin origin() const override { return {10, 20}; }
  std::uint64_t handle() const override { return 7; }

  std::vector<UiMessage> takePosts() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(posts, {});
  }
  const Call* find(const std::string& name) const {
    for (const auto& c : calls) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }

  std::vector<Call> calls;
  int shown = 0;
  int quits = 0;
  std::mutex mutex;
  std::vector<UiMessage> posts;
};

// The mirror's deployment settings in force while it lives: the program reads them at start-up,
// and these tests run the controller in this process.
class MirrorDeployment {
 public:
  explicit MirrorDeployment(const test::MirrorServer& mirror) : saved_(core::deploymentSettings()) {
    ::setenv("TOCATA_DEPLOYMENT", mirror.deploymentFile().c_str(), 1);
    problem_ = core::loadDeploymentSettings({});
  }
  ~MirrorDeployment() {
    core::setDeploymentSettings(saved_);
    ::unsetenv("TOCATA_DEPLOYMENT");
  }
  MirrorDeployment(const MirrorDeployment&) = delete;
  MirrorDeployment& operator=(const MirrorDeployment&) = delete;
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  core::DeploymentSettings saved_;
  std::optional<std::string> problem_;
};

app::InstallMan::ArgumentSource noArguments() {
  return [] { return std::vector<std::u16string>{u"tocata-installer"}; };
}

TEST(ReconnectGate, FourConnectionsAreRetriedThirteenTimesThenTheUserIsAskedOnce) {
  std::vector<UiMessage> posts;
  ReconnectGate gate([&](const UiMessage& m) { posts.push_back(m); });
  const int limit = 3 * 4;
  for (int i = 0; i < 13; ++i) gate.connectionLost(limit);
  ASSERT_EQ(posts.size(), 13u);
  for (const auto& m : posts) EXPECT_EQ(m.id, UM_RETRY_DOWNLOAD);
  gate.connectionLost(limit);
  ASSERT_EQ(posts.size(), 14u);
  EXPECT_EQ(posts.back().id, UM_CONFIRM_RECONNECT);
  // While the question waits nothing is counted, retried or shown.
  for (int i = 0; i < 5; ++i) gate.connectionLost(limit);
  gate.retrying(limit);
  EXPECT_EQ(posts.size(), 14u);
  EXPECT_EQ(gate.count(), 14);
  // A retry starts the count afresh; the indicator shows once and closes when data moves.
  gate.answered(true);
  gate.indicatorShownAfterRestart();
  gate.connectionRestored();
  EXPECT_EQ(posts[14], (UiMessage{UM_RECONNECT_INDICATOR, 1, 0}));
  EXPECT_EQ(posts[15], (UiMessage{UM_RECONNECT_INDICATOR, 0, 0}));
  gate.connectionLost(limit);
  EXPECT_EQ(posts.back().id, UM_RETRY_DOWNLOAD);
  EXPECT_FALSE(gate.confirmPending());
}

// The gate posts after giving its lock back, in the order it decided: a receiver may ask the
// gate from inside a post (its count, whether a question waits) and even report another loss.
TEST(ReconnectGate, APostMayCallBackIntoTheGateAndPostsKeepTheirOrder) {
  std::vector<std::pair<int, int>> posts;  // each message's id with the count seen inside it
  std::function<void(const UiMessage&)> receive;
  ReconnectGate gate([&](const UiMessage& m) { receive(m); });
  receive = [&](const UiMessage& m) {
    posts.emplace_back(m.id, gate.count());
    if (m.id == UM_CONFIRM_RECONNECT) {
      EXPECT_TRUE(gate.confirmPending());
    }
    if (posts.size() == 1) gate.connectionLost(1);  // a loss reported from inside a post
  };
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread caller([&] {
    for (int i = 0; i < 3; ++i) gate.connectionLost(1);
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
      caller.detach();  // stuck on the gate's own lock for good: left behind rather than hang here
      FAIL() << "a post that called back into the gate never returned";
    }
  }
  caller.join();
  // The loss reported inside the first post is posted right after it, before later calls' posts.
  EXPECT_EQ(posts, (std::vector<std::pair<int, int>>{
                       {UM_RETRY_DOWNLOAD, 1}, {UM_RETRY_DOWNLOAD, 2}, {UM_CONFIRM_RECONNECT, 3}}));
  EXPECT_EQ(gate.count(), 3);
}

TEST(MainWindowMessages, ByteCountsArriveWholeAndEqualSpaceIsEnough) {
  RecordingHost host;
  app::InstallMan man(noArguments());
  CMainWnd window(host, man);
  const std::uint64_t big = (5ull << 30) + 3;  // over 4 GiB: both halves matter
  window.handleMessage(byteCountMessage(UM_PACKAGE_SPACE, big));
  ASSERT_NE(host.find("setPackageSpace"), nullptr);
  EXPECT_EQ(host.find("setPackageSpace")->args[0].asDouble(), static_cast<double>(big));
  // Without a configuration the package needs nothing, so any free space is enough.
  window.handleMessage(byteCountMessage(UM_DISK_SPACE, 0));
  EXPECT_TRUE(host.find("setDiskSpace")->args[1].asBool());
  window.handleMessage({UM_PATH_INVALID, 1, 0});
  EXPECT_TRUE(host.find("pathIsInvalid")->args[0].asBool());
}

TEST(MainWindowMessages, AgainstTheMirrorSpaceEqualToThePackageIsEnoughAndACancelSilencesProgressOnly) {
  // The mirror's release is laid out for the qx build.
  if (!core::isQx()) GTEST_SKIP() << "qx only";
  test::MirrorServer mirror({.limitRate = "32k"});
  const MirrorDeployment deployment(mirror);
  ASSERT_FALSE(deployment.problem()) << *deployment.problem();
  test::ScratchDir scratch;
  RecordingHost host;
  {
    app::InstallMan man(noArguments());
    CMainWnd window(host, man);
    window.call("selectDirectory", {ScriptValue((scratch / "arenaplay").string())});
    auto posts = host.takePosts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, UM_DISK_SPACE);
    ASSERT_EQ(posts[1].id, UM_PACKAGE_SPACE);
    const std::uint64_t needed = unpackByteCount(posts[1].wParam, posts[1].lParam);
    ASSERT_GT(needed, 0u);
    EXPECT_EQ(window.packageSize(), needed);
    struct Case {
      std::uint64_t free;
      bool enough;
    };
    for (const Case c : {Case{needed, true}, Case{needed - 1, false}, Case{needed + 1, true}}) {
      host.calls.clear();
      window.handleMessage(byteCountMessage(UM_DISK_SPACE, c.free));
      EXPECT_EQ(host.find("setDiskSpace")->args[1].asBool(), c.enough) << c.free;
    }

    ASSERT_TRUE(window.call("startInstall", {ScriptValue((scratch / "arenaplay").string())}).value.asBool());
    EXPECT_TRUE(window.installing());
    window.call("cancelInstall", {});
    EXPECT_TRUE(window.cancelled());
    host.takePosts();
    host.calls.clear();
    window.onDownloadProgress(50, 4096);
    window.onInstallProgress(10);
    window.onInstallFinished();
    window.onCheckFileError("https://example.test/setup.exe");
    const auto after = host.takePosts();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, UM_CHECK_FILE_ERROR);
    // Progress already queued before the cancel is not shown either; the check-file box is.
    window.handleMessage({UM_DOWNLOAD_PROGRESS, 60, 1000});
    window.handleMessage({UM_INSTALL_FINISHED, 0, 0});
    window.handleMessage(after[0]);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].name, "onCheckFileErr");
    EXPECT_EQ(host.calls[0].args[0].asString(), "https://example.test/setup.exe");
    man.shutdown();
  }
}

// A download that cannot be written (here: no file past 64 KiB for this process, so the
// writes fail with EFBIG) fails alike with every engine and on every try: the run ends with the
// failure box naming the file and the cause, not with retries and the network question.
TEST(MainWindowMessages, ADownloadThatCannotBeWrittenEndsTheRunWithTheReasonNotTheNetworkQuestion) {
  if (!core::isQx()) GTEST_SKIP() << "qx only";
  test::MirrorServer mirror;
  const MirrorDeployment deployment(mirror);
  ASSERT_FALSE(deployment.problem()) << *deployment.problem();
  test::ScratchDir scratch;
  RecordingHost host;
  {
    app::InstallMan man(noArguments());
    CMainWnd window(host, man);
    window.call("selectDirectory", {ScriptValue((scratch / "arenaplay").string())});
    host.takePosts();
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_TRUE(window.call("startInstall", {ScriptValue((scratch / "arenaplay").string())}).value.asBool());
    std::vector<UiMessage> posts;
    const bool told = test::waitUntil([&] {
      for (const UiMessage& m : host.takePosts()) posts.push_back(m);
      return std::any_of(posts.begin(), posts.end(), [](const UiMessage& m) { return m.id == UM_DOWNLOAD_UNWRITABLE; });
    });
    ::setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(told) << "the window was not told that the download cannot be written";
    for (const UiMessage& m : posts) {
      EXPECT_NE(m.id, UM_CONFIRM_RECONNECT);
      EXPECT_NE(m.id, UM_RETRY_DOWNLOAD);
    }
    host.calls.clear();
    window.handleMessage({UM_DOWNLOAD_UNWRITABLE, 0, 0});
    const Call* box = host.find("onInstallFailed");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->args.size(), 1u);
    const std::string reason = box->args[0].asString();
    EXPECT_NE(reason.find("cannot write "), std::string::npos) << reason;
    EXPECT_NE(reason.find("File too large"), std::string::npos) << reason;
    EXPECT_TRUE(window.cancelled());
    man.shutdown();
  }
}

// What the window shows at start for what an earlier installation left behind.
TEST(MainWindowPresent, FollowsWhatAnEarlierInstallationLeft) {
  test::ScratchDir scratch;
  ::setenv("TOCATA_STORE_ROOT", (scratch / "store").c_str(), 1);
  const fs::path dir = scratch / "platform";
  const std::string productKey = productKeyForFlavour();
  struct Case {
    const char* what;
    bool record;
    const char* program;  // made in the folder; nullptr for none
    bool editor;
    // What the window does.
    const char* finishedWith;  // installFinished's folder, or nullptr
    bool shown;
  };
  const bool qx = core::isQx();
  const char* platformName = qx ? "Platform.exe" : "Launcher.exe";
  std::vector<Case> cases{
      {"nothing installed", false, nullptr, false, nullptr, true},
      {"a record whose platform is gone", true, nullptr, false, nullptr, true},
  };
  if (qx) {
    cases.push_back({"the platform with the editor", true, platformName, true, "platform", true});
    cases.push_back({"the platform without the editor", true, platformName, false, nullptr, true});
  } else {
    cases.push_back({"the platform of another flavour", true, platformName, false, nullptr, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::remove_all(scratch / "store");
    fs::create_directories(dir);
    if (c.record) {
      ASSERT_TRUE(system::writeStoreValue(system::Hive::localMachine, system::uninstallKey(productKey),
                                          "UninstallString", (dir / "uninst.exe").string()));
    }
    if (c.program) {
      std::ofstream(dir / c.program) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << (dir / "launch.log").string()
                                     << "\"\n";
      fs::permissions(dir / c.program, fs::perms::owner_all);
    }
    if (c.editor) {
      fs::create_directories(dir / "Games" / "Q9" / "game");
      std::ofstream(dir / "Games" / "Q9" / "game" / "Editor.exe") << "";
    }
    RecordingHost host;
    app::InstallMan man(noArguments());
    CMainWnd window(host, man);
    EXPECT_EQ(window.present(), c.shown);
    EXPECT_EQ(host.shown, c.shown ? 1 : 0);
    const Call* finished = host.find("installFinished");
    EXPECT_EQ(finished != nullptr, c.finishedWith != nullptr);
    if (finished) {
      EXPECT_EQ(finished->args[0].asString(), dir.string());
    }
    if (c.shown) {
      const Call* path = host.find("updateSelectDirectory");
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(path->args[0].asString(), c.record ? dir.string() : platform::utf16ToUtf8(defaultInstallFolder()));
      EXPECT_NE(host.find("centerWindow"), nullptr);
    } else {
      // Another flavour's installed platform is started, with a launcher named after it.
      EXPECT_NE(host.find("showNoticeMessage"), nullptr);
      for (int i = 0; i < 50 && !fs::exists(dir / "launch.log"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_TRUE(fs::exists(dir / "launch.log"));
      EXPECT_TRUE(fs::exists(system::allUsersDesktop() / ("tocata-" + productKey + ".desktop")));
    }
  }
  ::unsetenv("TOCATA_STORE_ROOT");
}

// The page names the launcher "closeInstaller" makes: that name is the launcher's visible name,
// never its file's, so another program's launcher of that name stays as it was; and the
// launcher goes into the installation's manifest, so an uninstall takes it away too.
TEST(MainWindowMembers, ALauncherThePageNamesTakesNoOtherProgramsFileAndIsTheInstallations) {
  test::ScratchDir scratch;
  ::setenv("TOCATA_STORE_ROOT", (scratch / "store").c_str(), 1);
  const fs::path dir = scratch / "platform";
  fs::create_directories(dir);
  const auto manifest = app::freshManifest(dir, /*folderMade=*/true);
  ASSERT_TRUE(manifest.has_value());
  std::string error;
  ASSERT_TRUE(app::writeInstallManifest(dir, *manifest, error)) << error;
  ASSERT_TRUE(system::writeStoreValue(system::Hive::localMachine, system::uninstallKey(productKeyForFlavour()),
                                      "UninstallString", (dir / "uninst.exe").string()));
  const fs::path desktop = system::allUsersDesktop();
  const fs::path menu = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(desktop);
  fs::create_directories(menu);
  const std::string theirs = "[Desktop Entry]\nName=Other\nExec=other\n";
  std::ofstream(desktop / "other-editor.desktop") << theirs;
  std::ofstream(menu / "other-editor.desktop") << theirs;

  RecordingHost host;
  app::InstallMan man(noArguments());
  CMainWnd window(host, man);
  ASSERT_TRUE(window.call("isInstalled", {ScriptValue(productKeyForFlavour())}).value.asBool());
  window.call("closeInstaller", {ScriptValue(true), ScriptValue("other-editor")});
  for (const fs::path& file : {desktop / "other-editor.desktop", menu / "other-editor.desktop"}) {
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs) << file;
  }
  const fs::path launcher = desktop / "tocata-other-editor.desktop";
  ASSERT_TRUE(fs::exists(launcher));
  const auto recorded = app::readInstallManifest(dir);
  ASSERT_TRUE(recorded.has_value());
  EXPECT_TRUE(recorded->outside.count(app::OutsideKey::ofFile(launcher)));
  EXPECT_TRUE(recorded->outside.count(app::OutsideKey::ofFile(menu / "tocata-other-editor.desktop")));
  for (const fs::path& file : {launcher, menu / "tocata-other-editor.desktop"}) fs::remove(file);
  ::unsetenv("TOCATA_STORE_ROOT");
}

// Polls `done` for up to about ten seconds.
template <typename Predicate>
bool waitUntil(Predicate done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The page asks the desktop to open addresses; only web addresses are handed to the opener,
// never a local file, a script address, a launcher file or a word it would read as an option.
TEST(MainWindowMembers, OpenUrlHandsOnlyWebAddressesToTheOpener) {
  test::ScratchDir scratch;
  const fs::path log = scratch / "opened.log";
  fs::create_directories(scratch / "bin");
  std::ofstream(scratch / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << log.string() << "\"\n";
  fs::permissions(scratch / "bin" / "xdg-open", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", ((scratch / "bin").string() + ":" + savedPath).c_str(), 1);
  std::ofstream(scratch / "evil.desktop") << "[Desktop Entry]\nType=Application\nExec=touch /tmp/owned\n";

  RecordingHost host;
  app::InstallMan man(noArguments());
  CMainWnd window(host, man);
  // Each call is followed by a web address, whose line shows the opener has run by then.
  const std::string sentinel = "https://tocata.example/help";
  auto open = [&](const std::string& url) {
    window.call("openUrl", {ScriptValue(url)});
    window.call("openUrl", {ScriptValue(sentinel)});
  };
  auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(test::readFile(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::string refused[] = {
      "file:///etc/passwd",
      "file://" + (scratch / "evil.desktop").string(),
      (scratch / "evil.desktop").string(),
      "javascript:alert(1)",
      "--help",
      "-e",
      "mailto:a@example.test",
      "https://",
      "https:///etc/passwd",
      "https://trusted.example@evil.example/",
      "https://example.test/a\nb",
  };
  std::size_t calls = 0;
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    open(url);
    ++calls;
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= calls; })) << "the opener never ran";
    EXPECT_EQ(lines(), std::vector<std::string>(calls, sentinel));
  }
  window.call("openUrl", {ScriptValue(std::string("HTTP://Example.test:8080/a b?x=1#y"))});
  ASSERT_TRUE(waitUntil([&] { return lines().size() > calls; }));
  EXPECT_EQ(lines().back(), "HTTP://Example.test:8080/a b?x=1#y");
  ::setenv("PATH", savedPath.c_str(), 1);
}

TEST(MainWindowPresent, AnIniFileCanNameTheGame) {
  test::ScratchDir scratch;
  fs::create_directories(scratch / "config" / "custom");
  std::ofstream(scratch / "game.exe") << "";
  std::ofstream(scratch / "config" / "custom" / "platform.ini")
      << "[Other]\nExePath=/nowhere\n\n [ q9game ] \n exepath = " << (scratch / "game.exe").string() << "  \n";
  EXPECT_TRUE(qxGamePresent(scratch.path()));
  std::ofstream(scratch / "config" / "custom" / "platform.ini") << "[Q9Game]\nExePath=" << (scratch / "gone.exe").string();
  EXPECT_FALSE(qxGamePresent(scratch.path()));
}

}  // namespace
}  // namespace tocata::ui
