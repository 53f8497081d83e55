#pragma once
// One file to download and install: the platform's setup program or a game package.
#include <cstdint>
#include <string>
#include <string_view>

namespace tocata::app {

struct ReleaseFile {
  std::string name;          // the piece of url after its last "/" (the whole url when none)
  std::uint8_t kind = 0;     // kPlatformSetup or kGamePackage
  bool complete = false;     // present and finished (set by the preparation)
  std::uint64_t size = 0;    // bytes; 0 when the document did not say (probed later)
  std::u16string localPath;  // where it is stored (set by the preparation)
  std::string url;
  std::string md5;           // 32 hexadecimal digits
  std::string bigVersion;    // game configuration entry's version; empty for the platform
  bool selected = true;      // to be downloaded and installed
  bool mandatory = false;    // may not be deselected
  std::uint8_t configIndex = 0;  // 0 main game configuration, 1 alternate

  static constexpr std::uint8_t kPlatformSetup = 0;
  static constexpr std::uint8_t kGamePackage = 1;

  bool operator==(const ReleaseFile&) const = default;
};

// The name a release file gets from its address.
std::string releaseFileName(const std::string& url);

// Whether a release document's entry for a file can be used: its address ends in a file name
// (releaseFileName is neither empty nor "." nor "..", so the download gets a name of its own
// beside the installation) and its MD5 is 32 hexadecimal digits (either case). An entry that
// fails is a malformed document, said when the document is read, not a damaged download.
bool releaseAddressNamesAFile(const std::string& url);
bool isMd5Text(std::string_view md5);

}  // namespace tocata::app
