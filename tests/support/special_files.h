#pragma once
// Things that can stand where a program expects a small regular file: a FIFO, a link to an
// endless device, a folder. A reader that opens a FIFO the ordinary way waits for a writer
// forever; FifoRelease stands by while such a read runs and, should it block, opens and closes
// the writing end again and again until the read returns (the reader then sees an empty file),
// so a faulty reader fails its test instead of hanging the test run. It does nothing while the
// path is not a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tocata::test {

inline bool makeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

class FifoRelease {
 public:
  explicit FifoRelease(std::filesystem::path fifo) : fifo_(std::move(fifo)), thread_([this] { run(); }) {}
  ~FifoRelease() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;

  // True when the reader had blocked and had to be released.
  bool released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // A reader that does not block returns long before this wait ends.
    if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
    while (!done_) {
      struct stat info {};
      const bool isFifo = ::lstat(fifo_.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
      // Succeeds only while a reader has the FIFO open (or waits in open); closing at once
      // gives that reader the end of the stream.
      const int fd = isFifo ? ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      if (fd >= 0) {
        ::close(fd);
        released_ = true;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
    }
  }

  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool released_ = false;
  std::thread thread_;  // last: starts after the fields it uses
};

}  // namespace tocata::test
