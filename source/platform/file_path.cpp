/*
 * Converts between UTF-16 interface text and file-system paths through the locale conversions of
 * text.h, while narrow text passes into and out of a path byte for byte.
 */
#include "platform/file_path.h"

#include "platform/text.h"

namespace tocata::platform {

std::filesystem::path toFileSystemPath(std::u16string_view text) { return std::filesystem::path(utf16ToLocale(text)); }

std::u16string fromFileSystemPath(const std::filesystem::path& path) { return localeToUtf16(path.native()); }

std::filesystem::path narrowToPath(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string pathToNarrow(const std::filesystem::path& path) { return path.native(); }

}  // namespace tocata::platform
