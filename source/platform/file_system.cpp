/*
 * Tells from statfs which file system holds a path and answers true only for the three listed type
 * numbers; a failing statfs answers false.
 */
#include "platform/file_system.h"

#include <sys/vfs.h>

namespace tocata::platform {

bool fastAllocationSupported(const std::filesystem::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return false;
  // Magic numbers from linux/magic.h (ext2/3/4 share one).
  constexpr unsigned long kExt4 = 0xEF53;
  constexpr unsigned long kXfs = 0x58465342;
  constexpr unsigned long kBtrfs = 0x9123683E;
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == kExt4 || type == kXfs || type == kBtrfs;
}

}  // namespace tocata::platform
