#pragma once
// The one file all segments of a download write into, each at its own offsets. Shared by the
// download's record and its segment tasks; closed by the last owner at the latest.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "download/written_prefix.h"
#include "platform/file_io.h"
#include "platform/thread_annotations.h"

namespace tocata::download {

class DownloadWriter {
 public:
  explicit DownloadWriter(std::u16string targetPath);
  ~DownloadWriter();
  DownloadWriter(const DownloadWriter&) = delete;
  DownloadWriter& operator=(const DownloadWriter&) = delete;

  // Makes sure the target exists with exactly `size` bytes (a file of another size is replaced;
  // one of the right size is kept as it is, since it holds the progress of an earlier run) and
  // opens it for positional writes. Returns whether it is open. Size 0 means unknown: the file
  // then starts empty and grows with the writes.
  bool prepare(std::uint64_t size) EXCLUDES(mutex_, prefixMutex_);

  // Writes `count` bytes at `offset`. False when nothing or not everything could be written
  // (closed writer, disk full, I/O error), so the caller never counts lost bytes as received.
  // Bytes that would reach past a known size are refused whole: the file never grows past the
  // size it was prepared with.
  bool writeAt(std::uint64_t offset, const void* data, std::size_t count) EXCLUDES(mutex_, prefixMutex_);

  // Closes the file; later writes fail. Safe to call more than once and from any thread.
  void close() EXCLUDES(mutex_, prefixMutex_);

  // The MD5 of the bytes written in order from the file's first byte since prepare(), with the
  // file's stamp at the first close; nothing before the writer was closed or when no such byte
  // was written. The segment that starts at 0 is hashed while it arrives; a resumed file's bytes
  // from an earlier run, and every other segment, are left to be read back. Nothing either once
  // the system refused a write or the close (data it could not keep): the whole file is then
  // read back.
  std::optional<WrittenPrefix> writtenPrefix() EXCLUDES(prefixMutex_);

  bool isOpen() EXCLUDES(mutex_);
  const std::u16string& targetPath() const { return targetPath_; }

 private:
  void dropPrefix() EXCLUDES(prefixMutex_);

  const std::u16string targetPath_;
  const std::filesystem::path fsPath_;
  // Writes at their own offsets share it; opening and closing hold it alone.
  platform::SharedMutex mutex_;
  platform::PositionalFile file_ GUARDED_BY(mutex_);
  std::uint64_t size_ GUARDED_BY(mutex_) = 0;  // the prepared size, 0 when unknown

  // The in-order digest. Taken only by a write at or below the prefix's end (one segment at a
  // time reaches it), so the others never wait for the hashing; its end is also kept atomic for
  // that look.
  platform::Mutex prefixMutex_;
  Md5Prefix prefix_ GUARDED_BY(prefixMutex_);
  std::optional<platform::FileStamp> closedStamp_ GUARDED_BY(prefixMutex_);
  // A write or the close failed since prepare(): the hashed run stands for nothing.
  bool prefixDropped_ GUARDED_BY(prefixMutex_) = false;
  std::atomic<std::uint64_t> prefixEnd_{0};
};

// The file-system path of a target held as UTF-16.
std::filesystem::path toFsPath(const std::u16string& path);

}  // namespace tocata::download
