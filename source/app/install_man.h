#pragma once
// The install controller: one per process, reached through getInstance(). It is the façade the
// window, the unattended install and the tools talk to. Its state is its own; the work is done
// by small owned pieces, each with its own lock:
//   ReleaseCatalogue  the release files (selection, local paths, sizes, completion)
//   EngineSlot        the current download engine and the factory that builds it
//   ReportRelay       the receivers of reports (window or unattended install)
//   InstallRun        the worker: download -> verify -> (ask) -> install
// plus the launch options (parsed once) and the map details (under their own lock). No report
// to a receiver is made while any of these locks is held.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine_slot.h"
#include "app/i_task_callback.h"
#include "app/install_folder.h"
#include "app/install_phase.h"
#include "app/install_run.h"
#include "app/progress_meter.h"
#include "app/release_catalogue.h"
#include "app/release_file.h"
#include "app/report_relay.h"
#include "app/setup_runner.h"
#include "core/environment_table.h"
#include "core/launch_options.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "net/http_dns.h"
#include "net/http_get_text.h"
#include "net/http_header_map.h"
#include "platform/thread_annotations.h"

namespace tocata::app {

// What the map service (or the installer's own file name) says about the game to install.
struct MapDetails {
  std::u16string mapId;
  std::u16string downloadName;
  std::u16string mapImageUrl;
  std::u16string mapIconUrl;
  std::u16string gameEngineVersion;
  bool isQ9Map = false;
  bool isIndependent = false;
};

class InstallMan final : private download::IDownloadCallBack, private download::IDownloadStateCallBack {
 public:
  // Where the command line comes from: the process's own by default; tests give their own.
  using ArgumentSource = std::function<std::vector<std::u16string>()>;
  using RunOutcome = app::RunOutcome;
  using RunEnd = app::RunEnd;

  static InstallMan& getInstance();
  explicit InstallMan(ArgumentSource arguments);
  // Stops and joins a running worker.
  ~InstallMan();
  // Stops the installation and ends the engine's threads; the controller makes no report after
  // it returns. For the end of the process, before other statics go.
  void shutdown();
  InstallMan(const InstallMan&) = delete;
  InstallMan& operator=(const InstallMan&) = delete;

  // ---- Launch options and endpoints ----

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
  // Takes the map identifier and the download name from the installer's own file name.
  void setSetupFilePath(const std::u16string& path);
  core::EnvironmentRow lookupEnvironment(const std::string& key) const;
  // Always the build flavour; fixed when the controller is built.
  const std::string& environmentKey() const { return environmentKey_; }

  // ---- Remote configuration (UI thread) ----

  // Fetches a small document: the body, or empty text on any failure; an empty answer is retried
  // once through HTTP DNS unless noFallback is set. Blocks up to 15 s per request.
  static std::string httpGetText(const std::string& url, const net::HttpHeaderMap& headers = {},
                                 bool noFallback = false);
  // One address for the URL's host from the HTTP-DNS service (empty when none), and the host.
  // Used by the fallback of httpGetText; exposed for tools and tests.
  static net::HttpDnsResolution resolveByHttpDns(const std::string& url);

  // The map request, made once at window initialisation before the configuration is loaded:
  // fills the map details from the map service, or clears the identifier and the download name
  // when that fails.
  void queryMapInfo();
  MapDetails mapDetails() const EXCLUDES(mapMutex_);
  // Why the last map request found no game when the command line named one; empty otherwise.
  std::string mapLookupProblem() const EXCLUDES(mapMutex_);
  // Replaces the map details, as if the installer's file name or an earlier map request had
  // given them (tools and tests start from a known game this way).
  void setMapDetails(MapDetails details) EXCLUDES(mapMutex_);

  // Fetches the platform release document and the game configurations while there are no
  // release files, then returns the space the installation needs: the selected files' sizes
  // plus what their download takes. Must not run while the install worker runs.
  std::uint64_t loadReleaseConfig();
  // True when every configured document produced a release file with an address and an MD5;
  // otherwise records "invalid_config" and returns false.
  bool isConfigValid();
  // Reads a platform release document: its version and, when complete, the platform's setup
  // program as a release file.
  void parsePlatformRelease(const std::string& text);
  // Fetches and reads the main (0) or alternate (1) game configuration and puts its game
  // package at the front of the release files; records "get_message_api_failed" when it is
  // malformed.
  void loadGameConfig(std::uint8_t configIndex);
  std::string platformVersion() const EXCLUDES(mapMutex_);
  // The first release document of the last load that could not be read (its host and why, or
  // its HTTP status), for messages that name the cause; an empty problem and status 0 when every
  // document came. The built-in copy of a document may have stood in for it.
  net::FetchReport documentProblem() const EXCLUDES(mapMutex_);
  // What the last fetch of the platform release document met, when it did not come (the
  // built-in release then stands in); an empty report when it came.
  net::FetchReport releaseDocumentProblem() const EXCLUDES(mapMutex_);
  // The release files as they are now (a copy).
  std::vector<ReleaseFile> releaseFiles() const { return catalogue_.snapshot(); }

  // ---- Installing (UI thread unless said otherwise) ----

  // Validates the configuration, sets each selected file's local path (in the staging folder
  // inside the installation folder; none for an empty folder) and probes unknown sizes. False
  // when the configuration is invalid, a download's name is not a plain file name or a selected
  // file's size cannot be learned.
  bool prepareDownloads(const std::u16string& installDir);
  // After prepareDownloads: why a selected file's place in the staging folder is taken by
  // something the installer did not put there (it is never used or deleted), or empty.
  std::string stagingProblem() const;
  // The selected files' bytes, as the last preparation summed them.
  std::uint64_t totalBytes() const;
  // Reports the download progress that the report limit held back, once the limit allows it
  // (any thread; the receiver hears it as any progress report). Called by a receiver that
  // redraws on its own clock, so bytes that came just before a pause are shown during it.
  void flushDownloadProgress();
  // Readies the installation folder: checks it (a new, empty or earlier installation folder),
  // creates it, locks it against other installations, makes the staging folder inside it (where
  // the downloads are put), and checks that both take new files. The locks are held until shutdown or the next claim of another folder, which
  // must not happen while the worker runs. `message` says what is wrong (unusable, busy) or
  // warns (ready on a file system that cannot lock).
  FolderClaim::Status claimInstallFolder(const std::u16string& folder, std::string& message);

  // The receivers of reports. Replacing one waits for the reports in flight to it, so a
  // receiver that was cleared can be destroyed at once. Never from inside a report.
  void setTaskCallback(ITaskCallback* callback);
  void setStateCallback(download::IDownloadStateCallBack* callback);

  // The two options the window's check boxes set; read when a run starts.
  void setCreatePlatformShortcut(bool create) { createPlatformShortcut_.store(create); }
  bool createPlatformShortcut() const { return createPlatformShortcut_.load(); }
  void setAutoRun(bool autoRun) { autoRun_.store(autoRun); }
  bool autoRun() const { return autoRun_.load(); }
  // Selects or deselects every file that is not mandatory (the game packages).
  void setGameSelected(bool selected) { catalogue_.setGameSelected(selected); }

  // Runs the installation on the worker thread; a worker that still runs is stopped first. A
  // folder not claimed yet is claimed first; when that fails the run ends as failed without
  // writing anything.
  void start(const std::u16string& installDir);
  // Cancels: wakes every wait of the worker and joins it. Resume records stay.
  void stop();
  bool stopRequested() const { return run_.stopRequested(); }
  // The decision after a connection loss: resume the engine, or, once it has given up, switch
  // to the next kind of engine (the SDK, then the segmented downloader).
  void reconnect(bool retry);
  // The answer after a failed verification: true downloads the failed files again.
  void answerCheckFile(bool retry) { run_.answerCheckFile(retry); }
  // False while the platform is downloaded or installed, true for a game package (any thread).
  bool currentDownloadOptional() const { return run_.currentDownloadOptional(); }

  // ---- Engines ----

  // The current engine's connections: three times this many losses are retried unasked.
  int connectionCount() { return engines_.connectionCount(); }
  // Why the current engine gave up on its file, when it knows; empty otherwise.
  download::EngineFailure engineFailure() { return engines_.failure(); }
  // What the current engine's last failed attempt met ("host: HTTP 503"); empty when unknown.
  std::string engineLastProblem() { return engines_.lastProblem(); }
  // Builds a fresh engine of the current kind: the external program when present, the SDK
  // library when present, else the segmented downloader.
  void createDownloadEngine() { engines_.renew(); }
  // Where the engine factory looks for the external program and the SDK library; the current
  // directory (the executable's folder) unless set.
  void setEngineFolder(const std::filesystem::path& folder);
  bool engineIsSegmented() const { return engines_.isSegmented(); }
  EngineKind engineKind() const { return engines_.kind(); }
  void setEngineKind(EngineKind kind) { engines_.setKind(kind); }

  // ---- How the last run went ----

  // Called on the worker thread as its last act, with how the run ended: the outcome, the
  // setup program's run, each package's result and where the launchers went
  // (system::describeLauncherPlaces gives the line to show for one).
  void setWorkerEndedCallback(std::function<void(const RunEnd&)> callback) {
    run_.setEndedCallback(std::move(callback));
  }
  // running while the worker runs; changes only after the run's end is kept.
  RunOutcome lastOutcome() const { return run_.lastOutcome(); }
  // The end of the last run that ended, the same the ended callback was given.
  RunEnd lastRun() const { return run_.lastRun(); }

  // Where a release file named `name` is stored for an installation into `installDir`.
  static std::u16string localPathOf(const std::u16string& installDir, const std::string& name);
  // Deletes a download with every engine's resume record; false when something could not go.
  static bool removeDownload(const std::u16string& localPath);

 private:
  // IDownloadCallBack and IDownloadStateCallBack: the engines report here from their threads.
  void onStart(const std::string& name) override;
  void onProgress(int percent, int speed, const std::string& name) override;
  void onProgressBytes(std::uint64_t bytes, const std::string& name) override;
  void onFinished(const std::string& name) override;
  void onConnectionLost() override;
  void onConnectionRestored() override;
  void onRetrying() override;
  void onEngineFailed() override;

  void parseLaunchOptionsOnce();
  // Keeps the last request's report when it tells of a failure and none was kept yet.
  void noteDocumentProblem() EXCLUDES(mapMutex_);
  RunSettings runSettings(const std::u16string& dir);
  // Reports connection state to the receiver unless the run is being stopped.
  template <typename Report>
  void toState(Report&& report) {
    if (!run_.stopRequested()) reports_.toState(std::forward<Report>(report));
  }

  const std::string environmentKey_;
  ArgumentSource arguments_;
  std::once_flag parsed_;
  std::optional<core::LaunchOptions> launchOptions_;  // written once inside parsed_
  std::string launchOptionsError_;                    // written once inside parsed_
  std::string launchChannel_;                         // written once inside parsed_

  mutable platform::Mutex mapMutex_;
  MapDetails map_ GUARDED_BY(mapMutex_);
  std::string platformVersion_ GUARDED_BY(mapMutex_);
  net::FetchReport documentProblem_ GUARDED_BY(mapMutex_);
  net::FetchReport releaseDocumentProblem_ GUARDED_BY(mapMutex_);
  std::string mapProblem_ GUARDED_BY(mapMutex_);

  std::atomic<bool> createPlatformShortcut_{true};
  std::atomic<bool> autoRun_{true};

  // The claimed installation folder and its locks, and the folder of the last start (for a
  // restart after the engines before the segmented downloader gave up); UI thread only.
  std::u16string claimedFolder_;
  std::vector<platform::FolderLock> folderLocks_;
  std::u16string runFolder_;

  // Declared in the order they depend on each other; destroyed in reverse, so the worker ends
  // before the engines, and the engines before the receivers and the files they report about.
  ReleaseCatalogue catalogue_;
  ProgressMeter meter_;
  ReportRelay reports_;
  EngineSlot engines_{*this, *this};
  InstallRun run_{catalogue_, engines_, reports_, meter_};
};

}  // namespace tocata::app
