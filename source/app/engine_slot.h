#pragma once
// The controller's current download engine and the factory that builds it. Engines are tried
// in the order of EngineKind: the external program when it is beside the installer, then the
// SDK library when it is there, then the segmented downloader, which always exists. The slot
// hands out shared references, so a call into an engine (which may report back at once) never
// runs under the slot's lock, and a replaced engine ends its threads outside it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "platform/thread_annotations.h"

namespace tocata::app {

enum class EngineKind { external, sdk, segmented };

// The kind to try after `kind` gave up; the segmented downloader is the last.
EngineKind nextEngineKind(EngineKind kind);

// An engine of `kind`, or the segmented downloader when the kind's program or library is not
// in `folder`; `segmented` tells which was built.
std::unique_ptr<download::IDownload> makeDownloadEngine(EngineKind kind, const std::filesystem::path& folder,
                                                        download::IDownloadCallBack& results,
                                                        download::IDownloadStateCallBack& state, bool& segmented);

class EngineSlot {
 public:
  EngineSlot(download::IDownloadCallBack& results, download::IDownloadStateCallBack& state);
  // Ends the engine's threads.
  ~EngineSlot();
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  // Where the external program and the SDK library are looked for; the working directory (the
  // executable's folder) unless set.
  void setFolder(const std::filesystem::path& folder) EXCLUDES(mutex_);
  EngineKind kind() const { return kind_.load(); }
  void setKind(EngineKind kind) { kind_.store(kind); }
  // The current engine gave up: the kind after the engine's own is used from the next renewal
  // on. Reports of the same engine giving up again raise nothing more, so no kind is skipped.
  void raiseKind() EXCLUDES(mutex_);
  // True when the kind has risen past the engine in the slot (which then is to be replaced).
  bool behindKind() const EXCLUDES(mutex_);

  // Builds a fresh engine of the current kind in place of the old one, whose threads end as
  // soon as no call into it is running (at once, unless another thread is inside it).
  void renew() EXCLUDES(mutex_);
  // Ends the engine's threads and leaves the slot empty.
  void release() EXCLUDES(mutex_);
  bool isSegmented() const EXCLUDES(mutex_);

  // Hands the file to the current engine, whose results then come through the callbacks.
  // Returns nothing then; otherwise why no engine took it: the slot is empty (no engine was
  // made yet, or the engines were released), and no result will ever come.
  std::optional<std::string> start(const std::string& url, const std::u16string& path, std::uint64_t size,
                                   const std::string& md5) EXCLUDES(mutex_);
  // Forwarded to the current engine; nothing happens while the slot is empty.
  void stop() EXCLUDES(mutex_);
  void resume(bool retry) EXCLUDES(mutex_);
  int connectionCount() EXCLUDES(mutex_);
  // Why the current engine cannot finish its file, when it knows ("not found (HTTP 404)").
  download::EngineFailure failure() EXCLUDES(mutex_);
  // What the current engine's last failed attempt met ("host: HTTP 503"), when it knows.
  std::string lastProblem() EXCLUDES(mutex_);
  // What the current engine hashed of `path` while writing it (see IDownload::writtenPrefix).
  std::optional<download::WrittenPrefix> writtenPrefix(const std::u16string& path) EXCLUDES(mutex_);

 private:
  std::shared_ptr<download::IDownload> current() const EXCLUDES(mutex_);

  download::IDownloadCallBack& results_;
  download::IDownloadStateCallBack& state_;
  std::atomic<EngineKind> kind_{EngineKind::external};
  mutable platform::Mutex mutex_;
  std::shared_ptr<download::IDownload> engine_ GUARDED_BY(mutex_);
  bool segmented_ GUARDED_BY(mutex_) = false;
  // The kind of the engine in the slot (segmented when its kind's helper was missing).
  EngineKind builtKind_ GUARDED_BY(mutex_) = EngineKind::external;
  std::filesystem::path folder_ GUARDED_BY(mutex_);
  bool released_ GUARDED_BY(mutex_) = false;  // emptied by release(), not yet renewed
};

}  // namespace tocata::app
