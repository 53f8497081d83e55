#pragma once
// Reading local files: whole small files as regular files only, and large files front to back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_stamp.h"

namespace tocata::platform {

// Whether a link at the file's own name is followed. Files the program owns are read with
// `no` (a link there was not made by the program); a file the user owns and may have linked
// elsewhere (such as mimeapps.list) is read with `yes`.
enum class FollowLinks { no, yes };

enum class ReadStatus {
  ok,       // `bytes` holds the whole file
  absent,   // nothing under that name (or a folder on the way is missing)
  refused,  // not a regular file: a FIFO, device, socket, folder, or a link when links are not followed
  tooBig,   // a regular file larger than the cap
  error,    // could not be opened or read (permissions, I/O error)
};

struct FileContents {
  ReadStatus status = ReadStatus::error;
  std::string bytes;   // the content when status is ok, else empty
  std::string reason;  // one line naming the file and what went wrong, empty when ok
};

// Reads the whole file when it is a regular file of at most `maxBytes` bytes. The file is
// opened without waiting (a FIFO with no writer or a device never blocks the call) and checked
// before anything is read, so nothing but a regular file's bytes is ever read.
FileContents readRegularFile(const std::filesystem::path& path, std::size_t maxBytes, FollowLinks follow);

// Short text for a status ("not a regular file", ...), for messages.
const char* describeReadStatus(ReadStatus status);

// Reading one large regular file front to back, telling the kernel so (it then reads ahead
// generously). Links are followed.
class SequentialReader {
 public:
  SequentialReader() = default;
  ~SequentialReader();
  SequentialReader(const SequentialReader&) = delete;
  SequentialReader& operator=(const SequentialReader&) = delete;

  // False when the file cannot be opened or is not a regular file.
  bool open(const std::filesystem::path& path);
  // Bytes read (0 at the end), or -1 on a read error.
  long read(void* buffer, std::size_t capacity);
  // Moves to `offset` bytes from the start; false when the file is not open or cannot seek.
  bool seekTo(std::uint64_t offset);
  // The open file's stamp; nothing when no file is open.
  std::optional<FileStamp> stamp() const;

 private:
  int fd_ = -1;
};

}  // namespace tocata::platform
