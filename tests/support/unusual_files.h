#pragma once
// Things that can stand where a program expects a small regular file: a FIFO, a link to an
// endless device, a folder. A program that opens a FIFO the ordinary way waits forever for the
// other end. FifoRelease stands by while such a call runs and, should the call still be running
// when the wait ends, plays the other end again and again (it opens and closes the writing end,
// and keeps the reading end open and drained) until the call returns, so a faulty program fails
// its test instead of hanging the test run. It does nothing while the path is not a FIFO.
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

  // True when the call was stuck on the FIFO and had to be released.
  bool released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // A call that does not wait on the FIFO returns long before this wait ends.
    if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
    int reader = -1;
    while (!done_) {
      struct stat info {};
      if (::lstat(fifo_.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        released_ = true;
        // An open reading end lets a writer waiting in open go on and takes what it writes.
        if (reader < 0) reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char buffer[4096];
        while (reader >= 0 && ::read(reader, buffer, sizeof buffer) > 0) {
        }
        // Opening and closing the writing end lets a reader waiting in open go on and gives
        // it the end of the stream.
        const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
      }
      changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
    }
    if (reader >= 0) ::close(reader);
  }

  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool released_ = false;
  std::thread thread_;  // last: starts after the fields it uses
};

}  // namespace tocata::test
