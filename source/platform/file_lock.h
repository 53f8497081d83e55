#pragma once
// A lock between processes on a folder: flock on the folder itself, so nothing is written into
// it and nothing is left behind. The operating system drops the lock when its holder releases
// it or ends in any way, a crash included. Programs started by the holder do not inherit it.
// Holders in one process conflict like holders in different processes.
#include <filesystem>
#include <optional>
#include <string>

namespace tocata::platform {

class FolderLock {
 public:
  enum class Result { locked, busy, failed };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on an existing folder without waiting; a lock this object already holds is
  // released first. `busy` when another holder has it; `failed` with the reason in `error` when
  // the folder cannot be opened or its file system cannot lock.
  Result tryLock(const std::filesystem::path& folder, std::string& error);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// Whether new files can be made in `folder`: a file is made there and removed again (an
// unnamed one where the file system allows, so even a crash leaves nothing). Nothing when it
// can; otherwise the reason.
std::optional<std::string> folderRefusesNewFiles(const std::filesystem::path& folder);

}  // namespace tocata::platform
