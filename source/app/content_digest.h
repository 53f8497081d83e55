#pragma once
// SHA-256 digests: what proves that an entry is still the one an installation wrote.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tocata::app {

// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The digest of a regular file's content, read front to back; nothing when it cannot be read.
std::optional<std::string> fileSha256Hex(const std::filesystem::path& path);

// Whether `text` looks like a digest sha256Hex gives.
bool isSha256Hex(std::string_view text);

}  // namespace tocata::app
