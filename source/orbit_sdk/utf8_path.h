#pragma once
// File names cross the SDK's interface as UTF-8 on every system (a request's "filepath", the CA
// file). std::filesystem::path's narrow constructor and string() go through the C library's
// locale on Windows, not UTF-8; its char8_t forms are UTF-8 there and keep the bytes as they are
// on Linux. The SDK links none of the installer's libraries, so it converts here.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::orbit_sdk {

inline std::filesystem::path utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tocata::orbit_sdk
