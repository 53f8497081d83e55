#pragma once
// MD5 of a file on disk, for verifying downloads against their release description.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tocata::app {

// 32 lower-case hex digits, or nothing when the file cannot be read to its end.
std::optional<std::string> fileMd5Hex(const std::filesystem::path& path);

// True when the file's MD5 equals `expectedHex` without regard to letter case. A file that
// cannot be read does not match.
bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex);

}  // namespace tocata::app
