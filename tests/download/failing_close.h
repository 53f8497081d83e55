#pragma once
// A test double for the system's close (through platform/descriptor_close.h): the close of one
// chosen file releases the descriptor and then reports EIO, the way a network file system
// reports at close a write-back it could not make. Every other close is the system's. No real
// file system on a test machine fails a close on demand, hence the double.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/descriptor_close.h"

namespace tocata::download::testing {

class FailingClose {
 public:
  // From now on every close of `file` fails; the previous call comes back at destruction.
  explicit FailingClose(const std::filesystem::path& file) {
    target() = std::filesystem::weakly_canonical(file);
    failed().store(0);
    previous_ = platform::replaceCloseCall(&closeFailingForTarget);
  }
  ~FailingClose() { platform::replaceCloseCall(previous_); }
  FailingClose(const FailingClose&) = delete;
  FailingClose& operator=(const FailingClose&) = delete;

  // How many closes of the file were made to fail.
  int failedCloses() const { return failed().load(); }

 private:
  // Written before the double is put in place and only read while it is.
  static std::filesystem::path& target() {
    static std::filesystem::path path;
    return path;
  }
  static std::atomic<int>& failed() {
    static std::atomic<int> count{0};
    return count;
  }
  static int closeFailingForTarget(int fd) {
    std::error_code ec;
    const auto opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    const bool chosen = !ec && opened == target();
    const int result = ::close(fd);
    if (!chosen || result != 0) return result;
    failed().fetch_add(1);
    errno = EIO;
    return -1;
  }

  platform::CloseCall previous_ = nullptr;
};

}  // namespace tocata::download::testing
