#include "platform/file_path.h"

#include "platform/text.h"

// A path is UTF-16 on Windows, as the interfaces' texts are: nothing is converted.
namespace tocata::platform {

std::filesystem::path toFileSystemPath(std::u16string_view text) {
  return std::filesystem::path(std::wstring(text.begin(), text.end()));
}

std::u16string fromFileSystemPath(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  return std::u16string(text.begin(), text.end());
}

std::filesystem::path narrowToPath(std::string_view text) { return toFileSystemPath(utf8ToUtf16(text)); }

std::string pathToNarrow(const std::filesystem::path& path) { return utf16ToUtf8(fromFileSystemPath(path)); }

}  // namespace tocata::platform
