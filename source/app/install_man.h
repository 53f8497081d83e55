#pragma once
// The install controller: one per process, reached through getInstance(). It is the façade the
// window and the tools talk to; each job's logic lives in the lower layers it forwards to.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/install_folder.h"
#include "app/install_phase.h"
#include "app/progress_meter.h"
#include "app/release_file.h"
#include "app/setup_runner.h"
#include "core/environment_table.h"
#include "core/launch_options.h"
#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "download/i_task_callback.h"
#include "net/http_dns.h"
#include "net/http_header_map.h"

namespace tocata::app {

class InstallMan final : public download::IDownloadCallBack, public download::IDownloadStateCallBack {
 public:
  // Where the command line comes from: the process's own by default; tests give their own.
  using ArgumentSource = std::function<std::vector<std::u16string>()>;

  static InstallMan& getInstance();
  explicit InstallMan(ArgumentSource arguments);
  // Stops and joins a running worker.
  ~InstallMan();
  // Stops the installation and ends the engine's threads; the controller makes no report after
  // it returns. For the end of the process, before other statics go.
  void shutdown();
  InstallMan(const InstallMan&) = delete;
  InstallMan& operator=(const InstallMan&) = delete;

  // The address of the platform document, the game configuration or the alternate game
  // configuration; empty when there is none. The first call parses the command line and, in
  // "qx" builds, opens the analytics session. While the command line is rejected every call
  // returns empty text, so no request is made from a half-parsed option set.
  std::string getConfigUrl(bool platformDocument, bool alternate);

  // Parses the command line if that has not happened yet and returns the option library's
  // complaint, or nothing when the command line was accepted.
  std::optional<std::string> launchOptionsError();

  // The parsed options (parsing them first if needed); empty when the command line was rejected.
  std::optional<core::LaunchOptions> launchOptions();
  std::string launchChannel();

  void setSetupFilePath(const std::u16string& path);
  core::EnvironmentRow lookupEnvironment(const std::string& key) const;

  // Fetches a small document: the body, or empty text on any failure; an empty answer is retried
  // once through HTTP DNS unless noFallback is set. Blocks up to 15 s per request.
  static std::string httpGetText(const std::string& url, const net::HttpHeaderMap& headers = {},
                                 bool noFallback = false);

  // One address for the URL's host from the HTTP-DNS service (empty when none), and the host.
  // Used by the fallback of httpGetText; exposed for tools and tests.
  static net::HttpDnsResolution resolveByHttpDns(const std::string& url);

  // The map request, made once at window initialisation before the configuration is loaded:
  // fills mapId, downloadName, mapImageUrl, mapIconUrl, gameEngineVersion, isQ9Map and
  // isIndependent from the map service, or clears mapId and downloadName when that fails.
  void queryMapInfo();

  // Fetches the platform release document and the game configurations while releaseFiles is
  // empty, then returns the space the installation needs: the selected files' sizes plus what
  // their download takes. Must not run while the install worker runs.
  std::uint64_t loadReleaseConfig();

  // True when every configured document produced a release file with an address and an MD5;
  // otherwise records "invalid_config" and returns false.
  bool isConfigValid();

  // Reads a platform release document into platformVersion and, when complete, appends the
  // platform's setup program to releaseFiles.
  void parsePlatformRelease(const std::string& text);

  // Fetches and reads the main (0) or alternate (1) game configuration and puts its game
  // package at the front of releaseFiles; records "get_message_api_failed" when it is malformed.
  void loadGameConfig(std::uint8_t configIndex);

  // ---- The install controller (UI thread unless said otherwise) ----

  // Validates the configuration, sets each selected file's local path (beside the installation
  // folder; none for an empty folder) and probes unknown sizes. False when the configuration is
  // invalid or a selected file's size cannot be learned.
  bool prepareDownloads(const std::u16string& installDir);
  // The selected files' bytes, as the last preparation summed them.
  std::uint64_t totalBytes() const;

  // Readies the installation folder: checks and creates it, locks it and the staging folder
  // beside it (where the downloads are put) against other installations, and checks that both
  // take new files. The locks are held until shutdown or the next claim of another folder, which
  // must not happen while the worker runs. `message` says what is wrong (unusable, busy) or
  // warns (ready on a file system that cannot lock).
  FolderClaim::Status claimInstallFolder(const std::u16string& folder, std::string& message);

  void setTaskCallback(download::ITaskCallback* callback);
  void setStateCallback(download::IDownloadStateCallBack* callback);
  // Runs the installation on the worker thread; a worker that still runs is stopped first. A
  // folder not claimed yet is claimed first; when that fails the run ends as failed without
  // writing anything.
  void start(const std::u16string& installDir);
  // Cancels: wakes every wait of the worker and joins it. Resume records stay.
  void stop();
  // The decision after a connection loss: resume the engine, or switch to the segmented
  // downloader once the other engines have given up.
  void reconnect(bool retry);
  // The answer after a failed verification: true downloads the failed files again.
  void answerCheckFile(bool retry);
  // Selects or deselects every file that is not mandatory (the game packages).
  void setGameSelected(bool selected);
  // The current engine's connections: three times this many losses are retried unasked.
  int connectionCount();
  // Builds the engine for downloadEngineKind: the external program when present (kind 0), the
  // SDK library when present (kind 1), else the segmented downloader.
  void createDownloadEngine();
  // Where the engine factory looks for the external program and the SDK library; the current
  // directory (the executable's folder) unless set.
  void setEngineFolder(const std::filesystem::path& folder);
  bool engineIsSegmented();

  enum class RunOutcome { none, running, finished, stopped, failed };
  // Called on the worker thread as its last act, with how the run ended.
  void setWorkerEndedCallback(std::function<void(RunOutcome)> callback);
  RunOutcome lastOutcome() const;
  // The platform setup program's run in the last installation phase.
  SetupRun lastSetupRun();
  // What became of each selected game package in the last installation phase.
  std::vector<PackageOutcome> lastPackageOutcomes();

  // IDownloadCallBack and IDownloadStateCallBack: engines report here from their threads.
  void onStart(const std::string& name) override;
  void onProgress(int percent, int speed, const std::string& name) override;
  void onProgressBytes(std::uint64_t bytes, const std::string& name) override;
  void onFinished(const std::string& name) override;
  void onConnectionLost() override;
  void onConnectionRestored() override;
  void onRetrying() override;
  void onEngineFailed() override;

  // Where a release file named `name` is stored for an installation into `installDir`.
  static std::u16string localPathOf(const std::u16string& installDir, const std::string& name);
  // Deletes a download with every engine's resume record; false when something could not go.
  static bool removeDownload(const std::u16string& localPath);

  std::atomic<bool> stopRequested{false};
  std::atomic<int> downloadEngineKind{0};
  std::atomic<bool> createPlatformShortcut{true};
  std::atomic<bool> autoRun{true};
  std::atomic<bool> currentDownloadOptional{false};
  // Set by start (UI thread) before the worker exists; read by the worker and reconnect.
  std::u16string installDir;
  // installDir with a trailing separator; written by the worker before the installation phase.
  std::u16string installDirWithSlash;

  // Fields read by the window and the system-integration code. Written on the UI thread before
  // any worker starts.
  std::u16string mapId;
  std::u16string downloadName;
  std::u16string mapImageUrl;
  std::u16string mapIconUrl;
  std::u16string gameEngineVersion;
  bool isQ9Map = false;
  bool isIndependent = false;
  std::string environmentKey;
  std::string platformVersion;

  // Game packages first (the alternate configuration's before the main one), then the
  // platform's setup program. Filled on the UI thread before the worker starts; the worker and
  // the window share it under releaseFilesLock.
  std::vector<ReleaseFile> releaseFiles;
  std::mutex releaseFilesLock;

 private:
  void parseLaunchOptionsOnce();

  void runInstall(std::u16string dir, bool folderClaimed);
  RunOutcome runInstallSteps(const std::u16string& dir);
  void downloadPhase(const std::vector<ReleaseFile>& work);
  std::vector<ReleaseFile> verificationPhase(const std::vector<ReleaseFile>& work);
  void installPhase(const std::vector<std::u16string>& setupArguments, const std::u16string& dirWithSlash);
  void startWorker(const std::u16string& dir);
  void joinWorker();
  void wakeWorker();
  void markComplete(const std::string& name);
  std::uint64_t completedBytes();
  bool allSelectedComplete();
  void reportInstallProgress(int percent);
  template <typename Report>
  void toTask(Report&& report);
  template <typename Report>
  void toState(Report&& report);

  ArgumentSource arguments_;
  std::once_flag parsed_;
  std::optional<core::LaunchOptions> launchOptions_;  // written once inside parsed_
  std::string launchOptionsError_;                    // written once inside parsed_
  std::string launchChannel_;                         // written once inside parsed_

  // The claimed installation folder and its locks; used on the UI thread only.
  std::u16string claimedFolder_;
  std::vector<platform::FolderLock> folderLocks_;

  std::mutex workerMutex_;
  std::thread workerThread_;  // guarded by workerMutex_

  std::mutex engineMutex_;
  std::unique_ptr<download::IDownload> engine_;  // guarded by engineMutex_
  bool engineIsSegmented_ = false;               // guarded by engineMutex_
  std::filesystem::path engineFolder_;           // set before any worker runs

  std::mutex downloadLock_;
  std::condition_variable downloadDone_;
  std::uint64_t downloadWakeups_ = 0;  // guarded by downloadLock_; bumped by every wake-up

  std::mutex answerLock_;
  std::condition_variable answerCond_;
  bool answered_ = false;  // guarded by answerLock_

  // Reports to the window hold callbackMutex_ shared; replacing a receiver holds it exclusively.
  std::shared_mutex callbackMutex_;
  download::ITaskCallback* taskCallback_ = nullptr;                 // guarded by callbackMutex_
  download::IDownloadStateCallBack* stateCallback_ = nullptr;       // guarded by callbackMutex_
  ProgressMeter meter_;

  std::mutex outcomeMutex_;
  std::function<void(RunOutcome)> workerEnded_;  // guarded by outcomeMutex_
  SetupRun lastSetupRun_;                        // guarded by outcomeMutex_
  std::vector<PackageOutcome> lastPackages_;     // guarded by outcomeMutex_
  std::atomic<RunOutcome> lastOutcome_{RunOutcome::none};
};

}  // namespace tocata::app
