#pragma once
// Overall download progress for the window: bytes done across all selected files become a
// percentage from 0 to 90 (the rest belongs to setup and unpacking) and a speed, at most one
// report per 300 ms. Engines report from several threads at once, so the meter locks. The
// percentage never falls within a pass (an engine that starts a file again, a late report
// counted from fewer bytes); a new pass or a new total starts it afresh.
#include <cstdint>
#include <optional>

#include "platform/thread_annotations.h"

namespace tocata::app {

struct ProgressReport {
  int percent = 0;
  int speed = 0;  // bytes per second
};

// a + b, or the largest number when the sum does not fit: byte counts announced by servers can
// be anything, and a sum that wrapped around would pass any free-space check.
constexpr std::uint64_t addBytes(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// truncate(min(done, total) * 100 / total * 0.9); 0 when the total is unknown.
int downloadPercent(std::uint64_t done, std::uint64_t total);

class ProgressMeter {
 public:
  static constexpr std::uint64_t kThrottleMs = 300;

  void setTotal(std::uint64_t totalBytes) EXCLUDES(mutex_);
  std::uint64_t total() const EXCLUDES(mutex_);
  // Forget the last report and the percentage shown: the next byte report only sets the speed
  // base `baselineBytes`.
  void restart(std::uint64_t baselineBytes) EXCLUDES(mutex_);

  // Bytes done over all files (engines that count bytes). `allComplete` tells whether every
  // selected file is finished: 90 % is only shown then.
  std::optional<ProgressReport> onBytes(std::uint64_t done, bool allComplete, std::uint64_t nowMs) EXCLUDES(mutex_);
  // Engines that count their own percent and speed; `done` is the caller's estimate in bytes,
  // and the speed base of a byte-counting engine that follows.
  std::optional<ProgressReport> onPercent(std::uint64_t done, int speed, bool allComplete, std::uint64_t nowMs) EXCLUDES(mutex_);
  // The byte report that the 300 ms limit held back, once the limit allows it: without it, the
  // bytes that came just before a pause would stay unshown for as long as the pause lasts (the
  // engines report only when bytes come). Nothing when nothing is held back. Asked by whoever
  // shows the progress, on its own clock.
  std::optional<ProgressReport> flushHeldBack(std::uint64_t nowMs) EXCLUDES(mutex_);

 private:
  struct HeldBack {
    std::uint64_t done = 0;
    bool allComplete = false;
  };
  ProgressReport reportBytes(std::uint64_t done, bool allComplete, std::uint64_t nowMs) REQUIRES(mutex_);
  // The percentage to show, never below the last one shown in this pass.
  int nextPercent(std::uint64_t done, bool allComplete) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  std::uint64_t totalBytes_ GUARDED_BY(mutex_) = 0;
  std::uint64_t baselineBytes_ GUARDED_BY(mutex_) = 0;
  std::uint64_t lastTick_ GUARDED_BY(mutex_) = 0;  // 0 = no report yet
  int shownPercent_ GUARDED_BY(mutex_) = 0;       // the last percentage reported in this pass
  std::optional<HeldBack> heldBack_ GUARDED_BY(mutex_);
};

}  // namespace tocata::app
