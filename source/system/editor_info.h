#pragma once
// Where an editor of a given version lives, recorded for the platform and read back.
#include <string>
#include <string_view>

namespace tocata::system {

// "SOFTWARE\Tarnholt\D9Oduvur\" + version (version as UTF-8).
std::string editorKey(std::string_view version);

// Sets "EditorPath" = editorDir under the version's key of HKEY_CURRENT_USER and, only when
// that worked, "UpdateTime" = now in decimal seconds since 1970 (UTC). `version` is UTF-8.
void writeEditorInfo(std::string_view version, std::string_view editorDir);

// `version` is code page 936 text. True, with `editorDir` set to "EditorPath", when
// "EditorPath"/Games/<version>/game/Editor.exe exists (any kind of entry).
bool findEditor(std::string_view version, std::string& editorDir);

}  // namespace tocata::system
