#pragma once
// Files written at positions (several threads, one descriptor), sized up front without writing
// the whole content, and the size of an existing file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/file_stamp.h"

namespace tocata::platform {

// An open file for positional writes. Moves but does not copy; closes on destruction.
class PositionalFile {
 public:
  PositionalFile() = default;
  ~PositionalFile();
  PositionalFile(PositionalFile&& other) noexcept;
  PositionalFile& operator=(PositionalFile&& other) noexcept;
  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;

  // Opens an existing file for writing without creating or truncating it.
  static PositionalFile openExisting(const std::filesystem::path& path);

  bool isOpen() const { return fd_ >= 0; }
  // Writes all `count` bytes at `offset` (partial writes and interrupts are continued). False
  // when the file is closed or the system refuses (disk full, I/O error); the descriptor stays
  // usable for later writes.
  bool writeAt(std::uint64_t offset, const void* data, std::size_t count);
  // Closes the file; false when the close reported an error (data may not have reached disk).
  bool close();
  // The open file's stamp; nothing when it is closed.
  std::optional<FileStamp> stamp() const;

 private:
  friend bool growFileByLastByte(const std::filesystem::path& path, std::uint64_t size);
  explicit PositionalFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates or truncates the file and reserves `size` bytes on disk without writing them
// (fallocate). False when the file system cannot do that; the file may then exist, truncated.
bool allocateFile(const std::filesystem::path& path, std::uint64_t size);

// Creates or truncates the file and makes it `size` bytes long by writing its last byte (0xFF);
// the file system fills the gap. An empty file for size 0.
bool growFileByLastByte(const std::filesystem::path& path, std::uint64_t size);

// The size of a regular file, or nothing when it does not exist or cannot be reached.
std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path);

}  // namespace tocata::platform
