#pragma once
// The one boundary between the UTF-16 texts of the interfaces (the window, the launch options,
// the release files' local paths) and file-system paths. Inside the program a path is a
// std::filesystem::path holding the bytes the kernel sees: the text in the locale's character
// set, which is how the user's own folder names are stored (under the C locale, UTF-8).
#include <filesystem>
#include <string>

namespace tocata::platform {

std::filesystem::path toFileSystemPath(std::u16string_view text);
std::u16string fromFileSystemPath(const std::filesystem::path& path);

// The same for the program's narrow text (what utf16ToLocale makes): the bytes as they are on
// Linux, UTF-8 on Windows. On Windows, std::filesystem::path's own narrow constructor and
// string() convert through the C library's locale, not UTF-8, so narrow text reaches a path
// only through these.
std::filesystem::path narrowToPath(std::string_view text);
std::string pathToNarrow(const std::filesystem::path& path);

}  // namespace tocata::platform
