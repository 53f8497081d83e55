/*
 * Records and looks up an editor's folder in the store, under a per-version key of the current
 * user's hive. writeEditorInfo stores the folder and then a timestamp. findEditor converts its
 * code page 936 version to UTF-8 so that it reaches the same key, then accepts the stored folder
 * only when Editor.exe is found under it.
 */
#include "system/editor_info.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/file_path.h"
#include "platform/text.h"
#include "system/registry_store.h"

namespace tocata::system {

std::string editorKey(std::string_view version) { return "SOFTWARE\\Tarnholt\\D9Oduvur\\" + std::string(version); }

void writeEditorInfo(std::string_view version, std::string_view editorDir) {
  const auto key = editorKey(version);
  if (!writeStoreValue(Hive::currentUser, key, "EditorPath", editorDir)) return;
  // Seconds since the system clock's epoch, cast to long long so that to_string prints the whole
  // count.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  writeStoreValue(Hive::currentUser, key, "UpdateTime", std::to_string(static_cast<long long>(now)));
}

bool findEditor(std::string_view version, std::string& editorDir) {
  const std::string utf8Version = platform::utf16ToUtf8(platform::cp936ToUtf16(version));
  auto dir = readStoreValue(Hive::currentUser, editorKey(utf8Version), "EditorPath");
  if (!dir) return false;
  // The stored folder and the version are UTF-8 text: a path through narrowToPath, not path's
  // own narrow reading (the C library's locale on Windows).
  const std::filesystem::path editor =
      platform::narrowToPath(*dir) / "Games" / platform::narrowToPath(utf8Version) / "game" / "Editor.exe";
  std::error_code ec;
  // symlink_status does not follow a link, so a link there counts even when its target is gone; a
  // status error counts as absent.
  if (!std::filesystem::exists(std::filesystem::symlink_status(editor, ec))) return false;
  editorDir = *dir;
  return true;
}

}  // namespace tocata::system
