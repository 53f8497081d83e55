#pragma once
// UTF-8 text to and from paths, the same on every system: a path's UTF-8 form is its bytes on
// Linux and its UTF-16 converted on Windows (where path::string() would give the ANSI code
// page's text, losing every character outside it).
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tocata::system
