/*
 * Chooses and holds the download engine: makeDownloadEngine builds the engine of a kind when its
 * helper file is in the folder, otherwise the segmented downloader. EngineSlot keeps the engine,
 * its built kind and the folder under a mutex and the wanted kind in an atomic; raiseKind moves
 * the wanted kind past the built one, behindKind reports when renew is due, and every forwarded
 * call copies the shared engine under the lock and calls it after the lock is dropped.
 */
#include "app/engine_slot.h"

#include <system_error>

#include "download/c_aria2_download.h"
#include "download/c_orbit_download.h"
#include "download/downloader.h"
#include "orbit_sdk/halyard_orbit.h"

namespace tocata::app {
namespace fs = std::filesystem;
using platform::MutexLock;

// external gives sdk; sdk and segmented both give segmented, so repeated calls end there.
EngineKind nextEngineKind(EngineKind kind) {
  switch (kind) {
    case EngineKind::external:
      return EngineKind::sdk;
    case EngineKind::sdk:
    case EngineKind::segmented:
      break;
  }
  return EngineKind::segmented;
}

std::unique_ptr<download::IDownload> makeDownloadEngine(EngineKind kind, const fs::path& folder,
                                                        download::IDownloadCallBack& results,
                                                        download::IDownloadStateCallBack& state, bool& segmented) {
  std::error_code ec;
  segmented = false;
  // An error from exists() counts as the helper being missing, which falls through to the
  // segmented downloader.
  if (kind == EngineKind::external && fs::exists(folder / download::CAria2Download::kProgramName, ec)) {
    return std::make_unique<download::CAria2Download>(&results, &state, folder);
  }
  if (kind == EngineKind::sdk && fs::exists(folder / kHalyardOrbitLibraryName, ec)) {
    return std::make_unique<download::COrbitDownload>(&results, &state, folder);
  }
  segmented = true;
  return std::make_unique<download::Downloader>(&results, &state);
}

EngineSlot::EngineSlot(download::IDownloadCallBack& results, download::IDownloadStateCallBack& state)
    : results_(results), state_(state) {}

EngineSlot::~EngineSlot() { release(); }

void EngineSlot::setFolder(const fs::path& folder) {
  MutexLock lock(mutex_);
  folder_ = folder;
}

// Raising from builtKind_ rather than kind_ makes repeated reports harmless: with an external
// engine built, each report computes sdk, and once kind_ is sdk the loop finds nothing lower to
// replace. The loop only raises; a failed exchange reloads kind_ and stops if another thread
// already set next or higher.
void EngineSlot::raiseKind() {
  EngineKind built = EngineKind::external;
  {
    MutexLock lock(mutex_);
    built = builtKind_;
  }
  const EngineKind next = nextEngineKind(built);
  EngineKind kind = kind_.load();
  while (kind < next && !kind_.compare_exchange_weak(kind, next)) {
  }
}

bool EngineSlot::behindKind() const {
  MutexLock lock(mutex_);
  // An empty slot is never behind, since there is nothing to replace.
  return engine_ != nullptr && builtKind_ < kind_.load();
}

void EngineSlot::renew() {
  fs::path folder;
  {
    MutexLock lock(mutex_);
    folder = folder_;
  }
  std::error_code ec;
  // An unreadable working directory leaves the folder empty: then no helper is found and the
  // segmented downloader does the work.
  if (folder.empty()) folder = fs::current_path(ec);
  bool segmented = false;
  const EngineKind kind = kind_.load();
  // The engine is built outside the lock; kind_ is read once so the built kind recorded below
  // matches the one asked for.
  std::shared_ptr<download::IDownload> next = makeDownloadEngine(kind, folder, results_, state_, segmented);
  std::shared_ptr<download::IDownload> previous;
  {
    MutexLock lock(mutex_);
    previous = std::move(engine_);
    engine_ = std::move(next);
    released_ = false;
    segmented_ = segmented;
    // A fallback to the segmented downloader is recorded as segmented, so a later raiseKind keeps
    // segmented rather than stepping to sdk.
    builtKind_ = segmented ? EngineKind::segmented : kind;
  }
  // The old engine's destructor joins its threads, which may still report: it goes outside the
  // lock so those reports can never wait on it.
  previous.reset();
}

void EngineSlot::release() {
  std::shared_ptr<download::IDownload> engine;
  {
    MutexLock lock(mutex_);
    engine = std::move(engine_);
    // start() reads this flag to tell a shut-down slot from one never filled.
    released_ = true;
    segmented_ = false;
  }
  engine.reset();
}

bool EngineSlot::isSegmented() const {
  MutexLock lock(mutex_);
  return segmented_;
}

std::shared_ptr<download::IDownload> EngineSlot::current() const {
  MutexLock lock(mutex_);
  return engine_;
}

std::optional<std::string> EngineSlot::start(const std::string& url, const std::u16string& path, std::uint64_t size,
                                             const std::string& md5) {
  std::shared_ptr<download::IDownload> engine;
  {
    MutexLock lock(mutex_);
    if (!engine_) {
      return std::string(released_ ? "the download engines were shut down" : "no download engine was made");
    }
    // The shared copy keeps the engine alive even if renew or release replaces it while start
    // runs.
    engine = engine_;
  }
  engine->start(url, path, size, md5);
  return std::nullopt;
}

void EngineSlot::stop() {
  if (const auto engine = current()) engine->stop();
}

void EngineSlot::resume(bool retry) {
  if (const auto engine = current()) engine->resume(retry);
}

download::EngineFailure EngineSlot::failure() {
  const auto engine = current();
  return engine ? engine->failure() : download::EngineFailure{};
}

std::optional<download::WrittenPrefix> EngineSlot::writtenPrefix(const std::u16string& path) {
  const auto engine = current();
  return engine ? engine->writtenPrefix(path) : std::nullopt;
}

std::string EngineSlot::lastProblem() {
  const auto engine = current();
  return engine ? engine->lastProblem() : std::string();
}

int EngineSlot::connectionCount() {
  const auto engine = current();
  return engine ? engine->connectionCount() : 0;
}

}  // namespace tocata::app
