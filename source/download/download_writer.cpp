#include "download/download_writer.h"

#include <shared_mutex>
#include <system_error>
#include <utility>

#include "platform/file_path.h"
#include "platform/text.h"

namespace tocata::download {

std::filesystem::path toFsPath(const std::u16string& path) {
  return platform::narrowToPath(platform::utf16ToUtf8(path));
}

DownloadWriter::DownloadWriter(std::u16string targetPath)
    : targetPath_(std::move(targetPath)), fsPath_(toFsPath(targetPath_)) {}

DownloadWriter::~DownloadWriter() { close(); }

bool DownloadWriter::prepare(std::uint64_t size) {
  platform::WriterMutexLock lock(mutex_);
  file_.close();
  size_ = size;
  {
    platform::MutexLock prefixLock(prefixMutex_);
    prefix_ = Md5Prefix();
    prefixEnd_ = 0;
    prefixDropped_ = false;
    closedStamp_.reset();
  }
  const auto existing = platform::regularFileSize(fsPath_);
  if (existing && *existing != size) {
    std::error_code error;
    if (!std::filesystem::remove(fsPath_, error) || error) return false;
  }
  if (!platform::regularFileSize(fsPath_)) {
    // fallocate reserves the blocks without writing them; file systems without it get the
    // file grown by its last byte instead.
    if (!platform::allocateFile(fsPath_, size) && !platform::growFileByLastByte(fsPath_, size)) {
      return false;
    }
  }
  file_ = platform::PositionalFile::openExisting(fsPath_);
  return file_.isOpen();
}

bool DownloadWriter::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
  // Positional writes do not share a file position, so segments write side by side; only
  // opening and closing need the file to themselves.
  platform::ReaderMutexLock lock(mutex_);
  if (count == 0) return file_.isOpen();
  if (size_ != 0 && (offset > size_ || count > size_ - offset)) return false;
  if (!file_.writeAt(offset, data, count)) {
    // The system refused part of the write, maybe after taking some of its bytes, and those may
    // lie inside the hashed run: the run no longer stands for the file, which is read back.
    if (file_.isOpen()) dropPrefix();
    return false;
  }
  // Hashed after the write and under the shared lock: the bytes taken are the bytes the file got,
  // and no close (whose stamp ends the prefix) comes between.
  if (offset <= prefixEnd_.load()) {
    platform::MutexLock prefixLock(prefixMutex_);
    if (!closedStamp_) {
      prefix_.wrote(offset, data, count);
      prefixEnd_ = prefix_.length();
    }
  }
  return true;
}

void DownloadWriter::close() {
  platform::WriterMutexLock lock(mutex_);
  if (file_.isOpen()) {
    platform::MutexLock prefixLock(prefixMutex_);
    if (!closedStamp_) closedStamp_ = file_.stamp();
  }
  // A failing close means written data the system could not keep (a network file system's
  // late write-back), while the file's stamp may not show it: the hashed run is dropped, so
  // the check reads the whole file back and sees what it really holds. The segments' records
  // stay as they are.
  if (!file_.close()) dropPrefix();
}

void DownloadWriter::dropPrefix() {
  platform::MutexLock prefixLock(prefixMutex_);
  prefixDropped_ = true;
}

std::optional<WrittenPrefix> DownloadWriter::writtenPrefix() {
  platform::MutexLock lock(prefixMutex_);
  if (!closedStamp_ || prefixDropped_ || prefix_.length() == 0 || prefix_.failed()) return std::nullopt;
  return WrittenPrefix{prefix_, *closedStamp_};
}

bool DownloadWriter::isOpen() {
  platform::ReaderMutexLock lock(mutex_);
  return file_.isOpen();
}

}  // namespace tocata::download
