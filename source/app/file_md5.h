#pragma once
// MD5 of a file on disk, for verifying downloads against their release description.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/written_prefix.h"

namespace tocata::app {

// 32 lower-case hex digits, or nothing when the file cannot be read to its end.
std::optional<std::string> fileMd5Hex(const std::filesystem::path& path);

// True when the file's MD5 equals `expectedHex` without regard to letter case. A file that
// cannot be read does not match.
bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex);

// The same check continuing what a download engine hashed while it wrote the file: only the bytes
// after that prefix are read, and only from the very file the engine closed, unchanged since
// (equal stamps); any other file is read whole. Null `written` reads the whole file.
bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex,
                    const download::WrittenPrefix* written);

}  // namespace tocata::app
