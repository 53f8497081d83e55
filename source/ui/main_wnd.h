#pragma once
// CMainWnd: the installer's window seen from the program. It answers the page's
// nativeInterface (INativeMembers), receives the controller's reports (ITaskCallback and
// IDownloadStateCallBack, on worker threads, where it only posts messages to itself) and turns
// each message into a call of the page's script functions on the UI thread (handleMessage).
// It sets the window up in two steps, initialise (map details, language, background) and
// present (what an installed platform means for this start), and detaches itself from the
// controller at teardown.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/i_task_callback.h"
#include "app/install_man.h"
#include "download/i_download_state_callback.h"
#include "platform/thread_annotations.h"
#include "ui/native_members.h"
#include "ui/reconnect_gate.h"
#include "ui/window_host.h"

namespace tocata::ui {

// The product each flavour looks for in the store at start: "Tocata Platform Edu" (edu),
// "Harborlands" (prod), "Harborlands Preview" (q9uat), "arenaplay" (qx), none (q9, q9na),
// "Tocata Platform" (any other).
std::string productKeyForFlavour();

// The folder the path field offers when no installed platform names one: the flavour's folder
// name ("arenaplay" in qx) in the user's home; empty without a home.
std::u16string defaultInstallFolder();

// The game is present in an installed qx platform when Games/Q9/game/Editor.exe exists below
// it, or when config/custom/platform.ini names an existing file in [Q9Game] ExePath.
bool qxGamePresent(const std::filesystem::path& platformDir);

// The value of `key` in `[section]` of an INI file (names compare without letter case, blanks
// around names and values dropped); empty when the file, section or key is missing.
std::string readIniValue(const std::filesystem::path& file, std::string_view section, std::string_view key);

class CMainWnd final : public INativeMembers, public app::ITaskCallback, public download::IDownloadStateCallBack {
 public:
  // `host` and `man` must outlive the window object.
  CMainWnd(IWindowHost& host, app::InstallMan& man);
  ~CMainWnd() override;
  CMainWnd(const CMainWnd&) = delete;
  CMainWnd& operator=(const CMainWnd&) = delete;

  void initialise();
  // True when the window was shown; false when an installed platform was started instead and
  // the window stays hidden.
  bool present();
  // The window is going: the controller stops reporting here (waiting for reports in flight),
  // and later posts are dropped. Safe to call more than once.
  void teardown();

  // INativeMembers: every member of nativeInterface, on the UI thread.
  MemberResult call(std::string_view member, const std::vector<ScriptValue>& args) override;
  // The window's message handler, on the UI thread.
  void handleMessage(const UiMessage& message);

  // ITaskCallback (worker threads): progress is posted unless cancelled, the check-file error
  // always; the phase's end report posts nothing (the worker's end does, with its results).
  void onDownloadProgress(int percent, int speed) override;
  void onInstallProgress(int percent) override;
  void onInstallFinished() override;
  void onCheckFileError(const std::string& url) override;
  // IDownloadStateCallBack (engine threads).
  void onConnectionLost() override;
  void onConnectionRestored() override;
  void onRetrying() override;
  void onEngineFailed() override;

  // For the window's tests: the state the members and messages left behind.
  std::u16string platformDir() const { return platformDir_; }
  bool installing() const { return installing_; }
  bool cancelled() const { return cancelled_.load(); }
  std::uint64_t packageSize() const { return packageSize_; }
  const ReconnectGate& reconnectGate() const { return gate_; }

 private:
  bool beginInstall();
  void selectDirectory(const std::string& path);
  // False, after saying why on standard error, when the release documents' host is a
  // placeholder of the built-in deployment settings.
  bool deploymentReachable();
  void cancelInstall();
  bool responseReconnect(bool retry);
  bool launchPlatform(bool autoRun, bool createLnk, const std::string& name);
  void createCustomShortcut();
  void post(const UiMessage& message);
  void script(const std::string& function, std::vector<ScriptValue> args = {});

  IWindowHost& host_;
  app::InstallMan& man_;
  std::atomic<std::uint64_t> windowHandle_{0};  // 0 after teardown: nothing is posted then
  platform::Mutex teardownLock_;  // held while the handle is cleared
  // UI thread only.
  std::u16string platformDir_;
  bool installing_ = false;
  std::uint64_t packageSize_ = 0;
  std::u16string requestedDir_;
  // Read on worker threads.
  std::atomic<bool> cancelled_{false};
  // A download that cannot be written was told to the UI thread in this run.
  std::atomic<bool> unwritableTold_{false};
  ReconnectGate gate_;
  mutable platform::Mutex urlLock_;
  std::string checkFileErrorUrl_ GUARDED_BY(urlLock_);
  // How the last run ended, kept by the worker's end for the message handler.
  mutable platform::Mutex endLock_;
  app::RunEnd endedRun_ GUARDED_BY(endLock_);
};

}  // namespace tocata::ui
