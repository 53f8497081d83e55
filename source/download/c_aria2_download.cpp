#include "download/c_aria2_download.h"

#include <array>
#include <climits>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/deployment.h"
#include "download/aria2_output_parser.h"
#include "download/aria2_prefix_hash.h"
#include "download/download_address.h"
#include "download/thread_pool.h"
#include "net/url_text.h"
#include "platform/child_process.h"
#include "platform/debug_output.h"
#include "platform/file_path.h"
#include "platform/file_system.h"
#include "platform/guarded_run.h"
#include "platform/text.h"

namespace tocata::download {
namespace {

std::filesystem::path controlFileOf(const std::filesystem::path& target) {
  std::filesystem::path control = target;
  control += ".aria2";
  return control;
}

// How long a read waits before the run looks at its stop request again.
constexpr int kStopCheckMs = 200;
// Bytes hashed between two looks at the child's output and the stop request (some 50 ms).
constexpr std::size_t kHashStepBytes = 32u << 20;

}  // namespace

CAria2Download::CAria2Download(IDownloadCallBack* callback, IDownloadStateCallBack* stateCallback,
                               std::filesystem::path programFolder, Aria2Settings settings)
    : callback_(callback),
      stateCallback_(stateCallback),
      programFolder_(std::move(programFolder)),
      settings_(settings) {}

CAria2Download::~CAria2Download() {
  {
    platform::MutexLock lock(stateMutex_);
    running_ = false;
    ++generation_;
  }
  platform::MutexLock lock(pendingMutex_);
  while (pendingRuns_ != 0) pendingDone_.wait(pendingMutex_);
}

std::optional<std::string> CAria2Download::unkeptTarget(const std::filesystem::path& target) {
  const std::string text = platform::pathToNarrow(target);
  if (text.find_first_of("\r\n") != std::string::npos) {
    return "the external downloader cannot be given the path " + text +
           ": it holds a line end, which the program cuts its values at";
  }
  const std::string name = platform::pathToNarrow(target.filename());
  constexpr const char* kTrimmed = " \t";
  if (name.empty() || name.find_first_of(kTrimmed) == 0 || name.find_last_of(kTrimmed) == name.size() - 1) {
    return "the external downloader cannot be given the file name \"" + name +
           "\": the program drops spaces and tabs at its ends";
  }
  return std::nullopt;
}

std::vector<std::string> CAria2Download::commandLine(const std::filesystem::path& target, const std::string& url,
                                                     const Aria2Settings& aria2Settings) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The program drops spaces and tabs at both ends of an option's value, so a folder named
  // "games " would become "games". Such a folder is given as "/d/games /." (or " games" as
  // "./ games"): the same folder, in a value that neither starts nor ends with a space.
  std::string folderArgument = platform::pathToNarrow(folder);
  constexpr std::string_view kTrimmed = " \t";
  if (kTrimmed.find(folderArgument.front()) != std::string_view::npos) folderArgument.insert(0, "./");
  if (kTrimmed.find(folderArgument.back()) != std::string_view::npos) folderArgument += "/.";
  std::vector<std::string> args{kProgramName, "-d", folderArgument};
  if (platform::fastAllocationSupported(folder)) args.emplace_back("--file-allocation=falloc");
  const core::DeploymentSettings settings = core::deploymentSettings();
  args.emplace_back("--user-agent=Downloader/1.0");
  args.emplace_back("--referer=" + settings.refererSite);
  args.insert(args.end(), {"-x", "5", "-c", "-o", platform::pathToNarrow(target.filename())});
  // Pieces in order of their position, written straight to the file: the run of done pieces
  // from the first byte, which the control file lists, grows with the download and is hashed
  // while the rest arrives (Aria2PrefixHash).
  args.emplace_back("--stream-piece-selector=inorder");
  args.emplace_back("--disk-cache=0");
  // Plain text, so the readout patterns match.
  args.emplace_back("--enable-color=false");
  // Through a pipe the program writes its readout only in its summaries: one a second.
  if (!platform::kPseudoTerminals) args.emplace_back("--summary-interval=1");
  // The control file records progress every second, so a child that dies (or is killed with
  // the installer) is continued from close to where it was rather than from its start.
  args.emplace_back("--auto-save-interval=1");
  // A drip that would never end counts as a lost connection (the child exits, the control file
  // stays), so an unattended install does not wait forever.
  args.emplace_back("--lowest-speed-limit=" + std::to_string(aria2Settings.lowestSpeedBytesPerSecond));
  // The child verifies TLS with its own library: it needs the deployment's extra CA too.
  if (!settings.caFile.empty()) args.emplace_back("--ca-certificate=" + settings.caFile);
  // Everything after "--" is an address, whatever it starts with.
  args.emplace_back("--");
  args.push_back(url);
  return args;
}

void CAria2Download::start(const std::string& url, const std::u16string& path, std::uint64_t size,
                           const std::string&) {
  stop();
  Job job;
  {
    platform::MutexLock lock(controlMutex_);
    url_ = url;
    path_ = path;
    size_ = size;
    written_.reset();
    failure_ = addressFailure(url);
    job.url = url;
    job.path = path;
    job.target = platform::narrowToPath(platform::utf16ToUtf8(path));
    job.name = platform::utf16ToLocale(path);
    job.size = size;
  }
  {
    platform::MutexLock lock(stateMutex_);
    job.generation = ++generation_;
  }
  {
    platform::MutexLock lock(pendingMutex_);
    ++pendingRuns_;
  }
  ThreadPool::instance().enqueue(
      [this, job](void*) {
        // A run that throws (a report that fails, no memory) ends as this engine's failure,
        // and the count below still falls, so the destructor never waits for it in vain.
        platform::runGuarded(
            "download: external downloader", [&] { run(job); },
            [&](const std::string& what) { failRun(job, what); });
        // The last touch of this engine: the destructor may go ahead once the count is zero.
        platform::MutexLock lock(pendingMutex_);
        --pendingRuns_;
        pendingDone_.notify_all();
        return 0;
      },
      nullptr);
}

void CAria2Download::stop() {
  platform::MutexLock lock(stateMutex_);
  running_ = false;
  ++generation_;
}

void CAria2Download::resume(bool retry) {
  if (!retry) return;
  std::string url;
  std::u16string path;
  std::uint64_t size = 0;
  {
    platform::MutexLock lock(controlMutex_);
    url = url_;
    path = path_;
    size = size_;
  }
  start(url, path, size, std::string());
}

int CAria2Download::connectionCount() { return running_ ? 1 : 0; }

EngineFailure CAria2Download::failure() {
  platform::MutexLock lock(controlMutex_);
  return failure_;
}

std::string CAria2Download::lastProblem() {
  platform::MutexLock lock(controlMutex_);
  return lastProblem_;
}

std::optional<WrittenPrefix> CAria2Download::writtenPrefix(const std::u16string& path) {
  platform::MutexLock lock(controlMutex_);
  if (path != writtenPath_) return std::nullopt;
  return written_;
}

bool CAria2Download::current(const Job& job) const { return generation_ == job.generation; }

bool CAria2Download::parseLine(const std::string& line, const Job& job) {
  platform::debugOutput(line);
  if (auto progress = parseAria2Progress(line)) {
    if (callback_ != nullptr) {
      const int speed = progress->speed > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX
                                                                              : static_cast<int>(progress->speed);
      callback_->onProgress(progress->percent, speed, job.name);
    }
    return false;
  }
  return isAria2Completion(line);
}

void CAria2Download::run(const Job& job) {
  const Outcome outcome = runInSlot(job);
  // Told after the slot is given up and without any lock: the receiver may start the next
  // download on this engine, and even wait for it.
  if (!current(job) || callback_ == nullptr) return;
  switch (outcome) {
    case Outcome::none:
      break;
    case Outcome::finished:
      callback_->onFinished(job.name);
      break;
    case Outcome::connectionLost:
      if (stateCallback_ != nullptr) stateCallback_->onConnectionLost();
      break;
    case Outcome::engineFailed:
      if (stateCallback_ != nullptr) stateCallback_->onEngineFailed();
      break;
  }
}

void CAria2Download::failRun(const Job& job, const std::string& what) {
  if (!current(job) || callback_ == nullptr || stateCallback_ == nullptr) return;
  {
    platform::MutexLock lock(controlMutex_);
    failure_ = {FailureKind::engineFault, "the external downloader failed: " + what};
  }
  stateCallback_->onEngineFailed();
}

CAria2Download::Outcome CAria2Download::runInSlot(const Job& job) {
  {
    platform::MutexLock lock(slotMutex_);
    while (slotTaken_) slotFree_.wait(slotMutex_);
    slotTaken_ = true;
  }
  // Given back however the run ends, an exception included.
  struct SlotRelease {
    CAria2Download& engine;
    ~SlotRelease() {
      {
        platform::MutexLock lock(engine.slotMutex_);
        engine.slotTaken_ = false;
      }
      engine.slotFree_.notify_one();
    }
  } release{*this};

  if (!current(job)) return Outcome::none;  // stopped or replaced before it began: nothing to report

  if (const auto refusal = refusedDownloadAddress(job.url)) {
    // No child is started for an address that is not downloaded; the controller moves on.
    platform::debugOutput("download: " + *refusal);
    return Outcome::engineFailed;
  }
  if (const auto unkept = unkeptTarget(job.target)) {
    // The program would write somewhere else; the next engine, which takes any name, takes over.
    platform::debugOutput("download: " + *unkept);
    {
      platform::MutexLock lock(controlMutex_);
      failure_ = {FailureKind::nameRefused, *unkept};
    }
    return Outcome::engineFailed;
  }

  std::error_code ec;
  // A file without its control file cannot be continued; the child would otherwise keep it
  // under another name. Failures here show up as the child's own.
  if (std::filesystem::exists(job.target, ec) && !std::filesystem::exists(controlFileOf(job.target), ec)) {
    std::filesystem::remove(job.target, ec);
  }

  ChildRun outcome = runChild(job);
  if (!outcome.completed && outcome.controlFileDamaged && current(job)) {
    // A control file the child cannot read fails every later run the same way: it is
    // discarded, with the bytes it described, and the file started afresh, once.
    platform::debugOutput("download: the control file cannot be read; starting the file again");
    std::filesystem::remove(controlFileOf(job.target), ec);
    std::filesystem::remove(job.target, ec);
    outcome = runChild(job);
  }

  // A file the child made (preallocated) without a control file holds nothing that can be
  // continued: it goes, so no run takes it later for a finished download.
  if (!outcome.completed && std::filesystem::exists(job.target, ec) &&
      !std::filesystem::exists(controlFileOf(job.target), ec)) {
    std::filesystem::remove(job.target, ec);
  }

  // A run that was stopped reports nothing: its controller has moved on (cancelled, or started
  // the next file on this engine), and a late loss report would disturb the new download.
  if (!current(job)) return Outcome::none;
  if (callback_ == nullptr) return Outcome::none;
  if (!outcome.completed && outcome.problem.failed()) {
    platform::MutexLock lock(controlMutex_);
    failure_ = outcome.problem;
  }
  if (!outcome.completed && !outcome.lastError.empty()) {
    platform::MutexLock lock(controlMutex_);
    lastProblem_ = net::urlHost(job.url) + ": " + outcome.lastError;
  }
  if (outcome.completed && !std::filesystem::is_regular_file(std::filesystem::symlink_status(job.target, ec))) {
    // The program said it finished, yet the file is not where it was asked to put it: an MD5
    // check would read nothing there and blame the server. The engine failed; the next takes over.
    outcome.completed = false;
    outcome.problem = {FailureKind::engineFault, "the external downloader finished without leaving the file at " +
                                                     platform::pathToNarrow(job.target)};
    platform::debugOutput("download: " + outcome.problem.text);
    platform::MutexLock lock(controlMutex_);
    failure_ = outcome.problem;
  }
  if (outcome.completed) {
    platform::MutexLock lock(controlMutex_);
    writtenPath_ = job.path;
    written_ = std::move(outcome.written);
    return Outcome::finished;
  }
  // A control file that is still unreadable cannot be continued either, nor can a file the
  // server does not have or the system will not let it write: the next engine takes over as
  // when this one cannot run at all.
  if (!outcome.controlFileDamaged && !outcome.problem.failed() && std::filesystem::exists(controlFileOf(job.target), ec)) {
    return Outcome::connectionLost;
  }
  return Outcome::engineFailed;
}

CAria2Download::ChildRun CAria2Download::runChild(const Job& job) {
  ChildRun outcome;
  const std::vector<std::string> args = commandLine(job.target, job.url, settings_);
  std::string shown;
  for (const auto& a : args) shown += (shown.empty() ? "" : " ") + a;
  platform::debugOutput(shown);

  platform::ChildProcess child;
  platform::ChildOptions options;
  // A terminal makes the child write its readout as it goes (through a pipe it holds it all
  // back until it exits, but for the summaries asked for above); the width keeps the readout
  // on one line.
  options.output = platform::kPseudoTerminals ? platform::ChildOutput::pseudoTerminal : platform::ChildOutput::pipe;
  options.terminalColumns = 200;
  std::error_code ec;
  const std::filesystem::path program =
      (programFolder_.empty() ? std::filesystem::current_path(ec) : programFolder_) / kProgramName;
  // Before the child starts, so it can tell a control file the child wrote from an earlier one.
  Aria2PrefixHash prefix(job.target, controlFileOf(job.target), job.size);
  std::string error;
  if (!child.start(program, args, options, error)) {
    platform::debugOutput(error);
    outcome.problem = {FailureKind::engineFault, "the external downloader cannot be started: " + error};
    return outcome;
  }
  {
    platform::MutexLock lock(stateMutex_);
    if (current(job)) running_ = true;
  }
  bool controlFileError = false;
  std::optional<std::string> writeFailure;
  Aria2LineSplitter splitter([&](const std::string& line) {
    if (parseLine(line, job)) outcome.completed = true;
    if (isAria2ControlFileError(line)) controlFileError = true;
    if (auto cause = parseAria2WriteFailure(line)) writeFailure = std::move(cause);
    if (auto problem = parseAria2Problem(line)) outcome.lastError = std::move(*problem);
  });
  bool hashWaiting = false;
  std::array<char, 511> block{};
  while (current(job)) {
    std::size_t got = 0;
    // While done bytes wait to be hashed, the output is only looked at, not waited for.
    const auto result = child.read(block.data(), block.size(), got, hashWaiting ? 0 : kStopCheckMs);
    if (result == platform::ChildProcess::ReadResult::end) break;
    if (result == platform::ChildProcess::ReadResult::data) splitter.feed(std::string_view(block.data(), got));
    hashWaiting = prefix.step(kHashStepBytes);
  }
  if (!current(job)) child.kill();
  const int status = child.wait();
  if (outcome.completed) outcome.written = prefix.finish();
  // Exit status 1 is "unknown error", so the control-file reader's own line tells that case
  // apart; status 10 always means a control file made for another piece length.
  outcome.controlFileDamaged =
      !outcome.completed && ((status == 1 && controlFileError) || status == kAria2ExitPieceLengthChanged);
  if (!outcome.completed && status == kAria2ExitNotFound) outcome.problem = notFoundFailure(404);
  // A file the system will not let it write (a full disk, a file too large for the file system)
  // is named so; no retry brings it.
  if (!outcome.completed && status == kAria2ExitNoSpace) {
    outcome.problem = cannotWriteFailure(platform::pathToNarrow(job.target), "not enough free space");
  }
  if (!outcome.completed && status == kAria2ExitFileError && writeFailure) {
    outcome.problem = cannotWriteFailure(platform::pathToNarrow(job.target), *writeFailure);
  }
  return outcome;
}

}  // namespace tocata::download
