// A URL scheme on Windows: its key among the user's classes (the store's classes root, see
// registry_store), which the shell reads to open a link of the scheme.
#include "system/url_scheme.h"

#include "core/messages.h"
#include "system/registry_store.h"

namespace tocata::system {
namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" and ".". Anything else would name
// another key ("a\b") or the classes root itself ("").
bool validScheme(std::string_view scheme) {
  if (scheme.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(scheme.front())) return false;
  for (char c : scheme) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The program in quotes, as the shell needs it for a path with spaces ("C:\Program Files\...").
std::string quotedProgram(std::string_view exePath) {
  if (exePath.size() >= 2 && exePath.front() == '"' && exePath.back() == '"') return std::string(exePath);
  return "\"" + std::string(exePath) + "\"";
}

}  // namespace

// The shell reads the registry itself: there is no handler file.
std::filesystem::path schemeHandlerPath(std::string_view) { return {}; }

void registerUrlScheme(std::string_view scheme, std::string_view description, std::string_view exePath) {
  if (!validScheme(scheme)) {
    core::sayProblem("\"" + std::string(scheme) + "\" is not a URL scheme: no handler registered");
    return;
  }
  const std::string key(scheme);
  writeStoreValue(Hive::classesRoot, key, "", description);
  writeStoreValue(Hive::classesRoot, key, "URL Protocol", "");
  writeStoreValue(Hive::classesRoot, key + "\\DefaultIcon", "", exePath);
  writeStoreValue(Hive::classesRoot, key + "\\shell\\open\\command", "", quotedProgram(exePath) + " \"%1\"");
}

}  // namespace tocata::system
