#pragma once
// The engine that has the external downloader program ("ReviravirEzorid.exe", an aria2c)
// fetch each file, reading its console output for progress and completion.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "platform/thread_annotations.h"

namespace tocata::download {

struct Aria2Settings {
  // A transfer at or below this many bytes a second is ended by the program as too slow
  // (it judges the speed once its own start-up time of about ten seconds has passed); the run
  // then reports a lost connection, so the retry budget applies. 0 turns the limit off.
  std::uint64_t lowestSpeedBytesPerSecond = 1024;
};

class CAria2Download : public IDownload {
 public:
  static constexpr const char* kProgramName = "ReviravirEzorid.exe";

  // `programFolder` holds the program; empty means the current directory (the installer's).
  CAria2Download(IDownloadCallBack* callback, IDownloadStateCallBack* stateCallback,
                 std::filesystem::path programFolder = {}, Aria2Settings settings = {});
  // Stops the running child and waits until every queued or running run of this engine has
  // returned.
  ~CAria2Download() override;
  CAria2Download(const CAria2Download&) = delete;
  CAria2Download& operator=(const CAria2Download&) = delete;

  void start(const std::string& url, const std::u16string& path, std::uint64_t size,
             const std::string& md5) override EXCLUDES(controlMutex_, stateMutex_, pendingMutex_);
  void stop() override EXCLUDES(stateMutex_);
  void resume(bool retry) override EXCLUDES(controlMutex_);
  int connectionCount() override;
  EngineFailure failure() override EXCLUDES(controlMutex_);
  std::string lastProblem() override EXCLUDES(controlMutex_);
  // What the last completed run hashed of `path` while the program downloaded it.
  std::optional<WrittenPrefix> writtenPrefix(const std::u16string& path) override EXCLUDES(controlMutex_);

  // What one run works on: copied at start, so a run that is still ending never sees the next
  // file's values.
  struct Job {
    std::string url;                 // as given (UTF-8)
    std::u16string path;             // the target as given
    std::filesystem::path target;    // the file to write
    std::string name;                // the target in the locale's character set, for callbacks
    std::uint64_t size = 0;
    std::uint64_t generation = 0;
  };

  // Why the program cannot be given `target` intact, or nothing when it can: it cuts option
  // values at a line end and drops spaces and tabs at the ends of the file name (the folder is
  // given in a form it keeps, see commandLine).
  static std::optional<std::string> unkeptTarget(const std::filesystem::path& target);

  // The child's argument array for a job (argv[0] is the program name). The address comes last,
  // after "--", so the program never reads it as an option. A folder whose name starts or ends
  // with a space is written so that the program keeps the space.
  static std::vector<std::string> commandLine(const std::filesystem::path& target, const std::string& url,
                                              const Aria2Settings& settings = {});

  // Handles one line of the child's output; returns true when it was the completion line.
  bool parseLine(const std::string& line, const Job& job);

 private:
  // How one child ended.
  struct ChildRun {
    bool completed = false;         // it printed the completion line
    bool controlFileDamaged = false;  // it could not read its control file
    EngineFailure problem;          // why it could not finish, when that is known for sure
    std::string lastError;          // the last line of its error trace that says what went wrong
    std::optional<WrittenPrefix> written;  // what was hashed while it ran, when it completed
  };

  // How a run ends for the controller; told once the run has given up its place.
  enum class Outcome { none, finished, connectionLost, engineFailed };

  // One run: the child's life under the run slot, then the final report without any lock.
  void run(const Job& job) EXCLUDES(slotMutex_, controlMutex_, stateMutex_);
  Outcome runInSlot(const Job& job) EXCLUDES(slotMutex_, controlMutex_, stateMutex_);
  // A run that threw: the engine failed, with the reason (when the run is still current).
  void failRun(const Job& job, const std::string& what) EXCLUDES(controlMutex_);
  ChildRun runChild(const Job& job) EXCLUDES(stateMutex_);
  bool current(const Job& job) const;

  IDownloadCallBack* callback_;
  IDownloadStateCallBack* stateCallback_;
  const std::filesystem::path programFolder_;
  const Aria2Settings settings_;

  // Written and read by start/resume on the controller's threads, and by runs for the reasons.
  platform::Mutex controlMutex_;
  std::string url_ GUARDED_BY(controlMutex_);
  std::u16string path_ GUARDED_BY(controlMutex_);
  std::uint64_t size_ GUARDED_BY(controlMutex_) = 0;
  // Why the engine gave up on the current file; no failure while it has not.
  EngineFailure failure_ GUARDED_BY(controlMutex_);
  std::string lastProblem_ GUARDED_BY(controlMutex_);  // "host: what the last failed run met"
  // What the last run that completed a file hashed of it, and that file.
  std::u16string writtenPath_ GUARDED_BY(controlMutex_);
  std::optional<WrittenPrefix> written_ GUARDED_BY(controlMutex_);

  // Set when a child has been started, cleared by stop and destruction; the child ending by
  // itself leaves it set. Changed together with generation_ under stateMutex_.
  platform::Mutex stateMutex_;
  std::atomic<bool> running_{false};
  // Each start takes a new number; a run whose number is no longer the latest has been stopped.
  std::atomic<std::uint64_t> generation_{0};

  // Runs of this engine one at a time, so two children never write one file: a run holds the
  // slot from its first look at the files until its child has ended and what it left is tidied.
  // The slot is a flag, not a held lock, so progress goes out while the child runs without one.
  platform::Mutex slotMutex_;
  std::condition_variable_any slotFree_;
  bool slotTaken_ GUARDED_BY(slotMutex_) = false;

  platform::Mutex pendingMutex_;
  std::condition_variable_any pendingDone_;
  int pendingRuns_ GUARDED_BY(pendingMutex_) = 0;
};

}  // namespace tocata::download
