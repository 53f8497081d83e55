#pragma once
// The MD5 of a download's first bytes, taken while they are written, so the check of the
// finished file reads back only the rest. Only bytes that continue the hashed run from the
// file's first byte count; anything written below its end starts it over, and a file that
// changed after its writer closed it is read whole again (see WrittenPrefix).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_stamp.h"

namespace tocata::download {

// An MD5 state that has taken bytes [0, length()) of a file, in order.
class Md5Prefix {
 public:
  Md5Prefix();
  ~Md5Prefix();
  Md5Prefix(const Md5Prefix& other);
  Md5Prefix& operator=(const Md5Prefix& other);

  // The bytes written at `offset`: bytes at the prefix's end extend it; bytes written below its
  // end start it over, since what the file holds there may no longer be what was hashed (those
  // bytes are then read back); bytes beyond its end are left to the read-back.
  void wrote(std::uint64_t offset, const void* data, std::size_t count);
  // Appends bytes at the prefix's end (the read-back of the rest).
  void append(const void* data, std::size_t count) { wrote(length_, data, count); }
  std::uint64_t length() const { return length_; }
  // The digest library failed: the prefix stands for nothing and the file is read whole.
  bool failed() const { return failed_; }
  // 32 lower-case hex digits of the bytes taken so far; empty when the digest library fails.
  std::string hexDigest() const;

 private:
  void restart();
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t length_ = 0;
  bool failed_ = false;
};

// What a download engine hashed of a file it finished: the prefix, and the file's stamp when the
// engine closed it. The check reads the rest only from a file with that very stamp.
struct WrittenPrefix {
  Md5Prefix md5;
  platform::FileStamp stamp;
};

}  // namespace tocata::download
