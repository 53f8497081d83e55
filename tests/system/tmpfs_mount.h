#pragma once
// A small file system of the test's own: a tmpfs mounted on a scratch folder (root only; tests
// skip without it), for what needs a second file system or a read-only one.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tocata::test {

class TmpfsMount {
 public:
  explicit TmpfsMount(std::filesystem::path point) : point_(std::move(point)) {
    std::filesystem::create_directories(point_);
    if (::mount("tmpfs", point_.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return point_; }
  std::filesystem::path operator/(const std::string& name) const { return point_ / name; }

  // From now on nothing on it can be changed, as on a read-only home.
  bool makeReadOnly() {
    if (::mount("tmpfs", point_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "") == 0) return true;
    why_ = std::strerror(errno);
    return false;
  }

 private:
  std::filesystem::path point_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace tocata::test
