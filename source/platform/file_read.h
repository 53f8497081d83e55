#pragma once
// Reading a whole file front to back, telling the kernel so (it then reads ahead generously).
#include <cstddef>
#include <filesystem>

namespace tocata::platform {

class SequentialReader {
 public:
  SequentialReader() = default;
  ~SequentialReader();
  SequentialReader(const SequentialReader&) = delete;
  SequentialReader& operator=(const SequentialReader&) = delete;

  bool open(const std::filesystem::path& path);
  // Bytes read (0 at the end), or -1 on a read error.
  long read(void* buffer, std::size_t capacity);

 private:
  int fd_ = -1;
};

}  // namespace tocata::platform
