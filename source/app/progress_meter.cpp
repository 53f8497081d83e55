#include "app/progress_meter.h"

#include <algorithm>
#include <limits>

namespace tocata::app {

int downloadPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  // More than the total (a server that sends more than announced) is the total: a quotient past
  // the int range would not convert.
  return static_cast<int>(static_cast<double>(std::min(done, total)) * 100.0 / static_cast<double>(total) * 0.9);
}

void ProgressMeter::setTotal(std::uint64_t totalBytes) {
  platform::MutexLock lock(mutex_);
  totalBytes_ = totalBytes;
  shownPercent_ = 0;
}

std::uint64_t ProgressMeter::total() const {
  platform::MutexLock lock(mutex_);
  return totalBytes_;
}

void ProgressMeter::restart(std::uint64_t baselineBytes) {
  platform::MutexLock lock(mutex_);
  lastTick_ = 0;
  baselineBytes_ = baselineBytes;
  shownPercent_ = 0;
  heldBack_.reset();
}

int ProgressMeter::nextPercent(std::uint64_t done, bool allComplete) {
  // A file whose bytes are all in but which is not yet confirmed finished (or a server that
  // sends more than announced) must not show the 90 that means "downloads done".
  const int percent = downloadPercent(done, totalBytes_);
  const int capped = allComplete ? std::min(percent, 90) : std::min(percent, 89);
  shownPercent_ = std::max(shownPercent_, capped);
  return shownPercent_;
}

std::optional<ProgressReport> ProgressMeter::onBytes(std::uint64_t done, bool allComplete, std::uint64_t nowMs) {
  platform::MutexLock lock(mutex_);
  if (lastTick_ == 0) {
    baselineBytes_ = done;
    lastTick_ = std::max<std::uint64_t>(nowMs, 1);
    heldBack_ = HeldBack{done, allComplete};
    return std::nullopt;
  }
  if (nowMs < lastTick_ + kThrottleMs) {
    heldBack_ = HeldBack{done, allComplete};
    return std::nullopt;
  }
  return reportBytes(done, allComplete, nowMs);
}

std::optional<ProgressReport> ProgressMeter::flushHeldBack(std::uint64_t nowMs) {
  platform::MutexLock lock(mutex_);
  if (!heldBack_ || nowMs < lastTick_ + kThrottleMs) return std::nullopt;
  const HeldBack held = *heldBack_;
  return reportBytes(held.done, held.allComplete, nowMs);
}

ProgressReport ProgressMeter::reportBytes(std::uint64_t done, bool allComplete, std::uint64_t nowMs) {
  const std::uint64_t elapsed = nowMs - lastTick_;
  const std::uint64_t gained = done > baselineBytes_ ? done - baselineBytes_ : 0;
  // Bytes per second without the product overflowing for counts a server made up.
  const std::uint64_t speed = elapsed == 0                                        ? 0
                              : gained > std::numeric_limits<std::uint64_t>::max() / 1000 ? gained / elapsed * 1000
                                                                                          : gained * 1000 / elapsed;
  lastTick_ = nowMs;
  baselineBytes_ = done;
  heldBack_.reset();
  return ProgressReport{nextPercent(done, allComplete),
                        static_cast<int>(std::min<std::uint64_t>(speed, std::numeric_limits<int>::max()))};
}

std::optional<ProgressReport> ProgressMeter::onPercent(std::uint64_t done, int speed, bool allComplete,
                                                       std::uint64_t nowMs) {
  platform::MutexLock lock(mutex_);
  if (lastTick_ != 0 && nowMs < lastTick_ + kThrottleMs) return std::nullopt;
  lastTick_ = std::max<std::uint64_t>(nowMs, 1);
  heldBack_.reset();
  // A byte-counting engine that takes over (the segmented downloader after the others) measures
  // its speed from here, not from the start of the run.
  baselineBytes_ = done;
  return ProgressReport{nextPercent(done, allComplete), speed};
}

}  // namespace tocata::app
