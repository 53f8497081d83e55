#pragma once
// The release files of one installation: what the documents offered, which are selected, where
// each is stored, how big it is and which are complete. The window's thread fills and prepares
// it; the install worker and the engines' threads read and mark it. One lock guards the list,
// and nothing slow (a size probe, a report to the window) happens while it is held.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/release_file.h"
#include "platform/thread_annotations.h"

namespace tocata::app {

class ReleaseCatalogue {
 public:
  // Learns a file's size from its address; 0 when it cannot be learned.
  using SizeProbe = std::function<std::uint64_t(const std::string& url)>;

  bool empty() const EXCLUDES(mutex_);
  std::vector<ReleaseFile> snapshot() const EXCLUDES(mutex_);
  void replace(std::vector<ReleaseFile> files) EXCLUDES(mutex_);
  void addPlatformProgram(ReleaseFile file) EXCLUDES(mutex_);
  // Game packages go to the front, so the last configuration read comes first.
  void addGamePackage(ReleaseFile file) EXCLUDES(mutex_);

  // Selects or deselects every file that is not mandatory.
  void setGameSelected(bool selected) EXCLUDES(mutex_);
  // True when there are `expected` files, each with an address that names a file and an MD5 of
  // 32 hexadecimal digits.
  bool isComplete(std::size_t expected) const EXCLUDES(mutex_);
  std::uint64_t selectedBytes() const EXCLUDES(mutex_);

  // Gives each selected file its local path (`localPathOf(name)`, unless that is empty) and
  // probes unknown sizes, without holding the lock while probing. `ok` is false when a selected
  // file's size stays unknown; `total` sums the selected sizes up to that file (saturating).
  struct Prepared {
    bool ok = false;
    std::uint64_t total = 0;
  };
  Prepared prepare(const std::function<std::u16string(const std::string& name)>& localPathOf,
                        const SizeProbe& probe) EXCLUDES(mutex_);

  void markComplete(const std::string& name) EXCLUDES(mutex_);
  void markIncomplete(const std::u16string& localPath) EXCLUDES(mutex_);
  std::uint64_t completedBytes() const EXCLUDES(mutex_);
  bool allSelectedComplete() const EXCLUDES(mutex_);
  // Bytes done over all files when the file stored at `localPath` is `percent` % done.
  std::uint64_t bytesDoneWith(const std::u16string& localPath, int percent) const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  // Game packages first (the alternate configuration's before the main one), then the
  // platform's setup program.
  std::vector<ReleaseFile> files_ GUARDED_BY(mutex_);
};

}  // namespace tocata::app
