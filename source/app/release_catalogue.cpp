/*
 * Keeps one installation's release files in a list guarded by one mutex. Game packages are added
 * at the front and the platform program at the back. prepare then gives the selected files local
 * paths and probes missing sizes, holding the lock only before and after the probes. Later,
 * completion marks and the byte sums (selectedBytes, completedBytes, bytesDoneWith) feed progress
 * reports. All these sums go through addBytes.
 */
#include "app/release_catalogue.h"

#include "app/progress_meter.h"

namespace tocata::app {

using platform::MutexLock;

namespace {

// truncate(size * percent / 100), within 0 and the largest byte count.
std::uint64_t shareOf(std::uint64_t size, int percent) {
  // Computed in double so size * percent cannot overflow; e.g. size 1000 and percent 37 give
  // 370.0, truncated to 370.
  const double share = static_cast<double>(size) * percent / 100.0;
  // Written as !(share > 0) so that zero, a negative percent and NaN all give 0.
  if (!(share > 0)) return 0;
  // The constant is 2^64. Converting a double at or above it to uint64 is undefined, so such
  // values become UINT64_MAX.
  return share >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(share);
}

}  // namespace

bool ReleaseCatalogue::empty() const {
  MutexLock lock(mutex_);
  return files_.empty();
}

std::vector<ReleaseFile> ReleaseCatalogue::snapshot() const {
  MutexLock lock(mutex_);
  return files_;
}

void ReleaseCatalogue::replace(std::vector<ReleaseFile> files) {
  MutexLock lock(mutex_);
  files_ = std::move(files);
}

void ReleaseCatalogue::addPlatformProgram(ReleaseFile file) {
  MutexLock lock(mutex_);
  files_.push_back(std::move(file));
}

void ReleaseCatalogue::addGamePackage(ReleaseFile file) {
  MutexLock lock(mutex_);
  // Each new package goes before the ones already held. Loading the main configuration and then
  // the alternate one leaves the alternate's package first.
  files_.insert(files_.begin(), std::move(file));
}

void ReleaseCatalogue::setGameSelected(bool selected) {
  MutexLock lock(mutex_);
  for (ReleaseFile& file : files_) {
    // Mandatory files keep whatever selection they have.
    if (!file.mandatory) file.selected = selected;
  }
}

bool ReleaseCatalogue::isComplete(std::size_t expected) const {
  MutexLock lock(mutex_);
  // The count must match exactly. With expected 0, an empty list counts as complete.
  bool valid = expected == files_.size();
  for (const ReleaseFile& file : files_) {
    valid = valid && !file.url.empty() && releaseAddressNamesAFile(file.url) && isMd5Text(file.md5);
  }
  return valid;
}

std::uint64_t ReleaseCatalogue::selectedBytes() const {
  MutexLock lock(mutex_);
  std::uint64_t total = 0;
  for (const ReleaseFile& file : files_) {
    if (file.selected) total = addBytes(total, file.size);
  }
  return total;
}

ReleaseCatalogue::Prepared ReleaseCatalogue::prepare(const std::function<std::u16string(const std::string& name)>& localPathOf,
                                        const SizeProbe& probe) {
  // Addresses to probe are collected under the lock and probed without it: a probe may take
  // seconds, and the engines' threads must not wait for it.
  std::vector<std::string> unknown;
  {
    MutexLock lock(mutex_);
    for (ReleaseFile& file : files_) {
      if (!file.selected) continue;
      // localPathOf runs under this lock, so it must not call back into this catalogue.
      const std::u16string local = localPathOf(file.name);
      if (!local.empty()) file.localPath = local;
      // A selected file with size 0 and no url is never probed. Its size stays 0, so prepare fails
      // on it.
      if (file.size == 0 && !file.url.empty()) unknown.push_back(file.url);
    }
  }
  std::vector<std::pair<std::string, std::uint64_t>> probed;
  // files_ may change while the lock is released, so results are matched back by url, not by
  // position.
  for (const std::string& url : unknown) probed.emplace_back(url, probe(url));

  MutexLock lock(mutex_);
  Prepared prepared;
  for (ReleaseFile& file : files_) {
    if (!file.selected) continue;
    for (const auto& [url, size] : probed) {
      // Only sizes still 0 are filled, so a size set meanwhile is kept. A probe that returns 0
      // leaves the file unknown.
      if (file.size == 0 && file.url == url) file.size = size;
    }
    prepared.total = addBytes(prepared.total, file.size);
    // Stops at the first selected file whose size is still unknown, with ok false. For example,
    // selected sizes 10, 0, 5 give total 10.
    if (file.size == 0) return prepared;
  }
  prepared.ok = true;
  return prepared;
}

void ReleaseCatalogue::markComplete(const std::string& name) {
  MutexLock lock(mutex_);
  for (ReleaseFile& file : files_) {
    // Marks only the first file with that name.
    if (file.name == name) {
      file.complete = true;
      return;
    }
  }
}

void ReleaseCatalogue::markIncomplete(const std::u16string& localPath) {
  MutexLock lock(mutex_);
  for (ReleaseFile& file : files_) {
    // Clears every file stored at that path, unlike markComplete, which stops at the first match.
    if (file.localPath == localPath) file.complete = false;
  }
}

std::uint64_t ReleaseCatalogue::completedBytes() const {
  MutexLock lock(mutex_);
  std::uint64_t done = 0;
  for (const ReleaseFile& file : files_) {
    if (file.complete) done = addBytes(done, file.size);
  }
  return done;
}

bool ReleaseCatalogue::allSelectedComplete() const {
  MutexLock lock(mutex_);
  for (const ReleaseFile& file : files_) {
    if (file.selected && !file.complete) return false;
  }
  return true;
}

std::uint64_t ReleaseCatalogue::bytesDoneWith(const std::u16string& localPath, int percent) const {
  MutexLock lock(mutex_);
  std::uint64_t done = 0;
  bool counted = false;
  for (const ReleaseFile& file : files_) {
    if (file.complete) done = addBytes(done, file.size);
    // Complete files count in full, selected or not. The first file at localPath, when it is
    // incomplete, adds its percentage share; e.g. one complete 100 plus 200 at 50 % gives 200.
    if (!counted && file.localPath == localPath) {
      counted = true;
      if (!file.complete) done = addBytes(done, shareOf(file.size, percent));
    }
  }
  return done;
}

}  // namespace tocata::app
