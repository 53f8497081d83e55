/*
 * Builds the SDK's data and log paths below the data home. Each key's folder is named after the
 * first 100 UTF-16 units of the key, while the log file's name carries the whole key.
 */
#include "analytics/tally_folders.h"

#include <system_error>

#include "platform/file_path.h"
#include "platform/text.h"
#include "platform/xdg_dirs.h"

namespace tocata::analytics {
namespace {

constexpr std::size_t kKeyFolderLength = 100;

std::filesystem::path keyFolder(const char* top, std::u16string_view appKey, bool create) {
  const auto home = platform::dataHome();
  // Without a data home the path is empty, and callers then store and log nothing.
  if (home.empty()) return {};
  auto folder = home / top / platform::narrowToPath(keyFolderName(appKey));
  if (create) {
    std::error_code ec;
    // Errors go into ec and are dropped, so the path is returned even when the folders could not
    // be made.
    std::filesystem::create_directories(folder, ec);
  }
  return folder;
}

}  // namespace

std::string keyFolderName(std::u16string_view appKey) {
  // substr stops at the end of the key, so a 150-unit key is cut to 100 units and a shorter key is
  // kept whole.
  return platform::utf16ToUtf8(appKey.substr(0, kKeyFolderLength));
}

std::filesystem::path dataFolderFor(std::u16string_view appKey, bool create) {
  return keyFolder("CorvaneTally", appKey, create);
}

std::filesystem::path logFileFor(std::u16string_view appKey, bool create) {
  auto folder = keyFolder("CorvaneTallyLog", appKey, create);
  if (folder.empty()) return {};
  return folder / platform::narrowToPath("tally_" + platform::utf16ToUtf8(appKey) + ".log");
}

}  // namespace tocata::analytics
