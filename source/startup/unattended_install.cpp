#include "startup/unattended_install.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/exit_codes.h"
#include "app/folder_refusal.h"
#include "app/install_folder.h"
#include "core/deployment.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "download/i_download.h"
#include "net/http_get_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_space.h"
#include "platform/file_lock.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "system/create_shortcut.h"
#include "system/deep_link.h"
#include "system/launch_platform.h"

namespace tocata::startup {
namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// What to say when the release documents did not come: the host and the cause, and for the
// built-in deployment's placeholder hosts how to name a real one.
std::string documentsMessage(const net::FetchReport& problem, const std::string& otherwise) {
  const std::string cause = net::describeFetchReport(problem);
  if (cause.empty()) return otherwise;
  if (core::isPlaceholderHost(problem.host)) {
    return core::placeholderHostAdvice(problem.host);
  }
  return "the release documents could not be read (" + cause +
         "); check the network connection and the deployment settings, then try again";
}

// How the progress is shown: not at all with --quiet, in whole lines when standard error is not a
// terminal, redrawn in place otherwise.
ProgressMode progressMode() {
  if (core::verbosity() == core::Verbosity::quiet) return ProgressMode::none;
  if (!platform::stderrIsTerminal()) return ProgressMode::piped;
  return platform::terminalIsDumb() ? ProgressMode::dumbTerminal : ProgressMode::terminal;
}

ProgressOutput progressOutput() {
  ProgressOutput output;
  // Through the program's voice, so that a message from another thread (a detail of --verbose)
  // starts on a line of its own instead of at the end of the line drawn in place.
  output.draw = [](std::string_view bytes) { core::drawInPlace(bytes); };
  output.say = [](std::string_view line) { core::sayNotice(line); };
  return output;
}

}  // namespace

UnattendedInstall::UnattendedInstall(app::InstallMan& man, UnattendedOptions options)
    : man_(man), options_(std::move(options)), progress_(progressMode(), progressOutput()) {
  retriesLeft_ = options_.retries;
  verifyRetriesLeft_ = options_.retries;
}

UnattendedInstall::~UnattendedInstall() {
  // The controller must not report into a destroyed object.
  man_.stop();
  man_.setTaskCallback(nullptr);
  man_.setStateCallback(nullptr);
  man_.setWorkerEndedCallback({});
}

void UnattendedInstall::say(const std::string& message) {
  endProgressLine();
  // Messages carry names from outside (archive entries, addresses, folder names, server
  // answers): the one voice shows their control characters escaped.
  core::sayNotice(message);
}

int UnattendedInstall::fail(int code, const std::string& message) {
  endProgressLine();
  core::sayProblem(message);
  return code;
}

int UnattendedInstall::run() {
  man_.setCreatePlatformShortcut(options_.shortcut);
  man_.setAutoRun(options_.autorun);
  man_.setWorkerEndedCallback([this](const app::RunEnd& end) {
    Event event{Event::workerEnded};
    event.end = end;
    post(std::move(event));
  });

  // What the window does at start: the map request, then the configuration for a folder.
  std::optional<core::TimedPhase> timed(std::in_place, "map");
  man_.queryMapInfo();
  timed.emplace("documents");
  if (const std::string problem = man_.mapLookupProblem(); !problem.empty()) say("warning: " + problem);
  std::uint64_t needed = man_.loadReleaseConfig();
  if (options_.game) {
    man_.setGameSelected(true);
    needed = man_.loadReleaseConfig();
  }
  timed.reset();
  if (!man_.isConfigValid() || man_.releaseFiles().empty()) {
    return fail(app::kExitNoConfiguration,
                documentsMessage(man_.documentProblem(),
                                 "the release documents are not valid (a file's address or MD5 is missing or malformed); "
                                 "try again later"));
  }

  folder_ = app::installFolderFor(platform::utf8ToUtf16(options_.dir));
  // A folder of the user's is refused before anything else is said about it.
  if (auto problem = app::installFolderProblem(platform::toFileSystemPath(folder_))) {
    return fail(app::kExitInvalidFolder,
                "the installation folder is not usable: " + *problem + "; choose another folder with --dir");
  }
  // Space first, so a run that cannot fit makes no folder.
  if (int code = checkFreeSpace(needed)) return code;
  std::string folderMessage;
  switch (man_.claimInstallFolder(folder_, folderMessage)) {
    case app::FolderClaim::Status::busy:
      return fail(app::kExitFolderBusy, folderMessage);
    case app::FolderClaim::Status::unusable:
      return fail(app::kExitInvalidFolder, "the installation folder is not usable: " + folderMessage +
                                               "; choose another folder with --dir");
    case app::FolderClaim::Status::ready:
      if (!folderMessage.empty()) say(folderMessage);
      break;
  }
  if (int code = prepareAndStart()) return code;
  return loop();
}

// The downloads go to the staging folder inside the installation folder, so the downloads and
// the installation must fit on its file system together.
int UnattendedInstall::checkFreeSpace(std::uint64_t needed) {
  const std::filesystem::path installPath = platform::toFileSystemPath(folder_);
  // A folder that could never be made (under /proc, say) is that, not too little space.
  const std::filesystem::path existing = platform::nearestExisting(installPath);
  if (existing != installPath) {
    if (auto refusal = platform::folderRefusesNewFiles(existing)) {
      return fail(app::kExitInvalidFolder, "the installation folder " + platform::pathToNarrow(installPath) +
                                               " cannot be made: " + platform::pathToNarrow(existing) +
                                               " takes no new files or folders (" + *refusal +
                                               "); choose another folder with --dir");
    }
  }
  struct Need {
    std::filesystem::path folder;
    std::uint64_t bytes;
    const char* what;
  };
  const std::vector<Need> needs{{installPath, needed, "the downloads and the installation"}};
  for (const Need& need : needs) {
    const auto free = platform::freeDiskSpace(need.folder);
    if (!free) {
      return fail(app::kExitInvalidFolder,
                  "cannot tell the free space for " + platform::pathToNarrow(need.folder) + "; choose another folder");
    }
    if (*free < need.bytes) {
      return fail(app::kExitDiskSpace, "not enough free space for " + std::string(need.what) + " in " +
                                           platform::pathToNarrow(need.folder) + ": " + megabytes(need.bytes) +
                                           " needed, " + megabytes(*free) +
                                           " free; free some space or choose another folder");
    }
  }
  return 0;
}

int UnattendedInstall::prepareAndStart() {
  const core::TimedPhase timed("prepare");
  if (!man_.prepareDownloads(folder_)) {
    return fail(app::kExitNoConfiguration,
                "the release information is incomplete (a file's size could not be learned); try again later");
  }
  if (const std::string problem = man_.stagingProblem(); !problem.empty()) {
    return fail(app::kExitInvalidFolder, "the installation folder is not usable: " + problem);
  }
  connectionLosses_ = 0;
  std::vector<std::string> files;
  for (const auto& file : man_.releaseFiles()) {
    if (file.selected) files.push_back(file.name);
  }
  progress_.startDownload(std::move(files), man_.totalBytes(), platform::tickCount(), platform::terminalColumns());
  man_.setTaskCallback(this);
  man_.setStateCallback(this);
  man_.start(folder_);
  return 0;
}

bool UnattendedInstall::restart() { return prepareAndStart() == 0; }

void UnattendedInstall::post(Event event) {
  {
    platform::MutexLock lock(mutex_);
    events_.push_back(std::move(event));
  }
  wake_.notify_one();
}

std::optional<UnattendedInstall::Event> UnattendedInstall::nextEvent() {
  // Woken by every event. A stop signal only raises a flag, which nothing announces: it is looked
  // at every 200 ms. The progress line wants its redraw (at least once a second) in between.
  constexpr std::uint64_t kInterruptPollMs = 200;
  const std::uint64_t now = platform::tickCount();
  std::uint64_t wakeAt = now + kInterruptPollMs;
  if (const auto due = progress_.nextTickMs()) wakeAt = std::min(wakeAt, std::max(*due, now));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wakeAt - now);
  platform::MutexLock lock(mutex_);
  while (events_.empty() && !platform::interruptRequested()) {
    if (wake_.wait_until(mutex_, deadline) == std::cv_status::timeout) break;
  }
  if (events_.empty()) return std::nullopt;
  Event event = std::move(events_.front());
  events_.pop_front();
  return event;
}

int UnattendedInstall::loop() {
  for (;;) {
    const std::optional<Event> next = nextEvent();
    // Bytes that came just before a pause were held back by the report limit; they arrive as a
    // report of their own, which a later turn of this loop shows.
    if (!next && progress_.downloading()) man_.flushDownloadProgress();
    const std::uint64_t now = platform::tickCount();
    const int columns = platform::terminalColumns();
    progress_.tick(now, columns);
    if (platform::interruptRequested()) {
      // The stop reaches the setup program and the unpacking too; it waits for them to end.
      man_.stop();
      // A stop that came after the last step changes nothing: the installation is finished.
      // The worker has ended (stop joins it), so its end is kept.
      if (const app::RunEnd end = man_.lastRun(); end.outcome == app::RunOutcome::finished) {
        return installed(end, false);
      }
      return fail(app::kExitInterrupted, "interrupted (" + platform::interruptName() +
                                             "); run the same command again to continue where it stopped");
    }
    if (!next) continue;
    const Event& event = *next;
    switch (event.kind) {
      case Event::downloadProgress:
        progress_.download(event.percent, event.speed, now, columns);
        break;
      case Event::installProgress:
        progress_.install(event.percent, now, columns);
        break;
      case Event::installStep:
        progress_.installStep(event.step, event.subject, now, columns);
        break;
      case Event::finished: {
        progress_.install(100, now, columns);
        progress_.end();
        break;
      }
      case Event::checkFileError:
        if (verifyRetriesLeft_-- > 0) {
          say("a download was damaged (" + event.url + "); fetching it again");
          man_.answerCheckFile(true);
        } else {
          man_.answerCheckFile(false);
          man_.stop();
          return fail(app::kExitVerifyFailed, "a download kept failing its check (" + event.url +
                                                  "); the server may hold a damaged file: try again later");
        }
        break;
      case Event::connectionLost: {
        // The window's rule: up to three times the engine's connections are retried unasked. A
        // file that cannot be written here (a full disk, a file too large for the file system)
        // fails the same way with any engine and on every try: the run ends at once.
        const int before = connectionLosses_++;
        const download::EngineFailure failure = man_.engineFailure();
        const bool unwritable = failure.kind == download::FailureKind::cannotWrite;
        if (before <= 3 * man_.connectionCount() && !unwritable) {
          man_.reconnect(true);
        } else if (!unwritable && retriesLeft_-- > 0) {
          say("the connection keeps failing; trying again");
          if (!restart()) return app::kExitNoConfiguration;
        } else {
          man_.stop();
          // Documents that did not come (the built-in release stood in) are the likelier cause;
          // then what the engine knows of its file.
          std::string message;
          if (!failure.failed()) {
            // What the last attempt met, when the engine knows ("host: HTTP 503").
            const std::string problem = man_.engineLastProblem();
            message = "the download could not be finished" + (problem.empty() ? std::string() : " (" + problem + ")") +
                      "; check the network connection and run the same command again to continue";
          } else if (unwritable) {
            message = "a release file could not be saved: " + failure.text +
                      "; free some space or choose another folder with --dir, then run the same command again";
          } else {
            message = "a release file could not be downloaded: " + failure.text +
                      "; the release service may be changing: try again later";
          }
          // Documents that did not come are then the cause, and their exit code the run's.
          const net::FetchReport documents = man_.documentProblem();
          return fail(net::describeFetchReport(documents).empty() ? app::kExitDownloadFailed : app::kExitNoConfiguration,
                      documentsMessage(documents, message));
        }
        break;
      }
      case Event::workerEnded:
        if (event.end.outcome == app::RunOutcome::finished) return installed(event.end, options_.launch);
        // A worker that ended without finishing after a stop we asked for has been answered
        // above; one that failed on its own is reported here.
        if (event.end.outcome == app::RunOutcome::failed) {
          return fail(app::kExitDownloadFailed, event.end.shortfall() + "; run the same command again");
        }
        break;
    }
  }
}

int UnattendedInstall::installed(const app::RunEnd& end, bool launch) {
  endProgressLine();
  const app::SetupRun& setup = end.setup;
  if (!setup.started) {
    return fail(app::kExitSetupFailed, "the platform's setup program could not be run: " + setup.error);
  }
  if (setup.exitCode != 0) {
    return fail(app::kExitSetupFailed, "the platform's setup program failed with exit code " +
                                           std::to_string(setup.exitCode) + "; run the installer again");
  }
  return finish(end, launch);
}

int UnattendedInstall::finish(const app::RunEnd& end, bool launch) {
  int code = app::kExitOk;
  for (const auto& package : end.packages) {
    if (package.unpacked) {
      say("game package " + package.name + " unpacked into " + platform::pathToNarrow(package.gameFolder));
    } else {
      say("game package " + package.name + " could not be unpacked: " + package.error);
      code = app::kExitPackageFailed;
    }
  }
  // Where the launchers went (the application menu, the desktop, or why not).
  for (const auto& launcher : end.launchers) say(system::describeLauncherPlaces(launcher));
  say("installed into " + platform::pathToNarrow(platform::toFileSystemPath(folder_)));
  if (options_.launch && !launch) {
    // Asked to stop after the installation finished: nothing new is started.
    say("the platform is not started, as the run was asked to stop (" + platform::interruptName() +
        "); start it from " + platform::pathToNarrow(platform::toFileSystemPath(folder_)));
  }
  if (launch) {
    system::LaunchPlatformInput input;
    const app::MapDetails map = man_.mapDetails();
    input.platformDir = platform::toFileSystemPath(folder_);
    input.mapId = map.mapId;
    input.deepLink = system::deepLink(map.mapId, map.isQ9Map, map.isIndependent);
    const system::LaunchPlatformResult launched =
        system::lanuchPlatform(input, man_.autoRun(), man_.createPlatformShortcut(), "");
    if (launched.launcher) say(system::describeLauncherPlaces(*launched.launcher));
    if (!launched.prefixProblem.empty()) say(launched.prefixProblem);
    if (launched.processId == 0) {
      say("the platform could not be started (" + platform::pathToNarrow(launched.program) + "); start it from " +
          platform::pathToNarrow(input.platformDir));
    } else {
      say("started " + platform::pathToNarrow(launched.program.filename()));
    }
  }
  return code;
}

void UnattendedInstall::endProgressLine() { progress_.breakLine(); }

void UnattendedInstall::onDownloadProgress(int percent, int speed) {
  post({Event::downloadProgress, percent, speed});
}
void UnattendedInstall::onInstallProgress(int percent) { post({Event::installProgress, percent}); }
void UnattendedInstall::onInstallFinished() { post({Event::finished}); }
void UnattendedInstall::onCheckFileError(const std::string& url) {
  Event event{Event::checkFileError};
  event.url = url;
  post(std::move(event));
}
void UnattendedInstall::onInstallStep(app::InstallStep step, const std::string& subject) {
  Event event{Event::installStep};
  event.step = step;
  event.subject = subject;
  post(std::move(event));
}
void UnattendedInstall::onConnectionLost() { post({Event::connectionLost}); }
void UnattendedInstall::onConnectionRestored() {}
void UnattendedInstall::onRetrying() {}
void UnattendedInstall::onEngineFailed() { post({Event::connectionLost}); }

}  // namespace tocata::startup
