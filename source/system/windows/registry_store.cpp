// The store on Windows is the registry itself: REG_SZ values under HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER, and the user's part of the classes root. Names cross as UTF-8.
#include "system/registry_store.h"

#include <windows.h>

#include "core/messages.h"
#include "system/editor_info.h"
#include "system/is_product_installed.h"
#include "system/outside_writes.h"
#include "system/run_value.h"
#include "system/windows/shell_support.h"

namespace tocata::system {
namespace {

using windows::narrow;
using windows::wide;

// The classes root the installer writes is the user's part of it, Software\Classes under
// HKEY_CURRENT_USER: it needs no administrator's rights, and on Windows its keys come first in
// HKEY_CLASSES_ROOT's merged view, so every program that reads a scheme there reads this one.
constexpr wchar_t kUserClasses[] = L"Software\\Classes";

// Literal key names: "SOFTWARE\WOW6432Node\..." names the 32-bit programs' view on purpose, and
// nothing is redirected behind the installer's back whatever its own processor.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// "SOFTWARE\X\" and "SOFTWARE\X" name the same key.
std::string_view trimKey(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  return key;
}

HKEY rootOf(Hive hive) { return hive == Hive::localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

std::wstring subKeyOf(Hive hive, std::string_view key) {
  std::wstring sub = wide(trimKey(key));
  if (hive != Hive::classesRoot) return sub;
  return sub.empty() ? std::wstring(kUserClasses) : std::wstring(kUserClasses) + L"\\" + sub;
}

std::string fullName(Hive hive, std::string_view key) {
  return std::string(hiveName(hive)) + "\\" + std::string(trimKey(key));
}

class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LONG openKey(Hive hive, std::string_view key, REGSAM access, OpenKey& into) {
  return ::RegOpenKeyExW(rootOf(hive), subKeyOf(hive, key).c_str(), 0, access | kView, into.out());
}

// A text value's data; nothing for a missing value or one that holds no text.
std::optional<std::wstring> queryText(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD bytes = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    LONG status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return data;
  }
  return std::nullopt;
}

struct KeyCounts {
  DWORD subKeys = 0;
  DWORD values = 0;
  DWORD longestSubKey = 0;  // characters
  DWORD longestName = 0;    // characters
};

std::optional<KeyCounts> countsOf(HKEY key) {
  KeyCounts counts;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &counts.subKeys, &counts.longestSubKey, nullptr,
                         &counts.values, &counts.longestName, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return counts;
}

// The names of a key's text values, in the registry's order.
std::vector<std::wstring> textValueNames(HKEY key) {
  std::vector<std::wstring> names;
  const auto counts = countsOf(key);
  if (!counts) return names;
  std::wstring name(counts->longestName + 2, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    DWORD type = 0;
    const LONG status = ::RegEnumValueW(key, index, name.data(), &length, nullptr, &type, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {  // a longer name arrived in between: look at this index again
      name.resize(name.size() * 2);
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    if (type == REG_SZ || type == REG_EXPAND_SZ) names.emplace_back(name.data(), length);
  }
  return names;
}

std::vector<std::wstring> subKeyNames(HKEY key) {
  std::vector<std::wstring> names;
  const auto counts = countsOf(key);
  if (!counts) return names;
  std::wstring name(counts->longestSubKey + 2, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    const LONG status = ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), length);
  }
  return names;
}

// `key` and every key below it, each with its text values' names, parents first.
void listTree(Hive hive, const std::string& key, std::vector<StoreKey>& into) {
  OpenKey open;
  if (openKey(hive, key, KEY_READ, open) != ERROR_SUCCESS) return;
  StoreKey listed{key, {}};
  for (const auto& name : textValueNames(open.get())) listed.names.push_back(narrow(name));
  into.push_back(std::move(listed));
  for (const auto& sub : subKeyNames(open.get())) listTree(hive, key + "\\" + narrow(sub), into);
}

// The URL schemes among the user's classes: the keys with a "URL Protocol" value.
std::vector<std::string> userSchemes() {
  std::vector<std::string> schemes;
  OpenKey classes;
  if (openKey(Hive::classesRoot, "", KEY_READ, classes) != ERROR_SUCCESS) return schemes;
  for (const auto& sub : subKeyNames(classes.get())) {
    OpenKey scheme;
    if (::RegOpenKeyExW(classes.get(), sub.c_str(), 0, KEY_QUERY_VALUE | kView, scheme.out()) != ERROR_SUCCESS) continue;
    if (::RegQueryValueExW(scheme.get(), L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      schemes.push_back(narrow(sub));
    }
  }
  return schemes;
}

}  // namespace

// There are no store files on Windows: the registry keeps the values.
std::filesystem::path storeRoot() { return {}; }
std::filesystem::path hiveFile(Hive) { return {}; }
std::optional<Hive> hiveOfFile(const std::filesystem::path&) { return std::nullopt; }
bool deleteEmptyHiveFile(Hive) { return true; }

std::optional<std::string> readStoreValue(Hive hive, std::string_view key, std::string_view name) {
  OpenKey open;
  if (openKey(hive, key, KEY_QUERY_VALUE, open) != ERROR_SUCCESS) return std::nullopt;
  auto data = queryText(open.get(), wide(name));
  if (!data) return std::nullopt;
  return narrow(*data);
}

bool keyExists(Hive hive, std::string_view key) {
  OpenKey open;
  return openKey(hive, key, KEY_QUERY_VALUE, open) == ERROR_SUCCESS;
}

bool writeStoreValue(Hive hive, std::string_view key, std::string_view name, std::string_view data) {
  announceOutsideChange(
      OutsideChange::storeWrite(hive, std::string(trimKey(key)), std::string(name), std::string(data)));
  OpenKey open;
  LONG status = ::RegCreateKeyExW(rootOf(hive), subKeyOf(hive, key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE | kView, nullptr, open.out(), nullptr);
  if (status == ERROR_SUCCESS) {
    const std::wstring text = wide(data);
    status = ::RegSetValueExW(open.get(), wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  if (status != ERROR_SUCCESS) {
    // HKEY_LOCAL_MACHINE needs an administrator's rights: without them this says "Access is
    // denied" and the value is not there; the caller goes on as with any failed write.
    core::sayProblem("cannot set \"" + std::string(name) + "\" in the registry key " + fullName(hive, key) + ": " +
                     windows::errorWords(static_cast<DWORD>(status)));
    return false;
  }
  return true;
}

bool deleteStoreValue(Hive hive, std::string_view key, std::string_view name) {
  if (readStoreValue(hive, key, name).has_value()) {
    announceOutsideChange(OutsideChange::storeRemoval(hive, std::string(trimKey(key)), std::string(name)));
  }
  OpenKey open;
  LONG status = openKey(hive, key, KEY_SET_VALUE, open);
  if (status == ERROR_SUCCESS) status = ::RegDeleteValueW(open.get(), wide(name).c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  core::sayProblem("cannot remove \"" + std::string(name) + "\" from the registry key " + fullName(hive, key) + ": " +
                   windows::errorWords(static_cast<DWORD>(status)));
  return false;
}

std::vector<std::pair<std::string, std::string>> readStoreValues(Hive hive, std::string_view key) {
  std::vector<std::pair<std::string, std::string>> values;
  OpenKey open;
  if (openKey(hive, key, KEY_QUERY_VALUE, open) != ERROR_SUCCESS) return values;
  for (const auto& name : textValueNames(open.get())) {
    if (auto data = queryText(open.get(), name)) values.emplace_back(narrow(name), narrow(*data));
  }
  return values;
}

// The installer's part of the registry, not all of it (a hive holds hundreds of thousands of
// values): the keys below the places it and the platform's setup program write, which are
// what an installation's before-and-after comparison and the uninstall look at.
std::vector<StoreKey> listStore(Hive hive) {
  std::vector<std::string> roots;
  switch (hive) {
    case Hive::localMachine:
      roots = {std::string(trimKey(uninstallKey(""))), runKeyPath(RunKey::editor), runKeyPath(RunKey::platform)};
      break;
    case Hive::currentUser: roots = {std::string(trimKey(editorKey(""))), "Software\\Tocata"}; break;
    case Hive::classesRoot: roots = userSchemes(); break;
  }
  std::vector<StoreKey> keys;
  for (const auto& root : roots) listTree(hive, root, keys);
  return keys;
}

bool deleteEmptyStoreKey(Hive hive, std::string_view key) {
  OpenKey open;
  const LONG status = openKey(hive, key, KEY_QUERY_VALUE, open);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  const auto counts = countsOf(open.get());
  // A key with values stays, and so does one with keys below it (the registry keeps them).
  if (!counts || counts->values != 0 || counts->subKeys != 0) return false;
  const LONG removed = ::RegDeleteKeyExW(rootOf(hive), subKeyOf(hive, key).c_str(), kView, 0);
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

}  // namespace tocata::system
