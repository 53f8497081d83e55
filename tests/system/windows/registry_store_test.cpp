// The store on Windows against the real registry (under Wine, the test prefix's own registry).
#include "system/registry_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "system/editor_info.h"
#include "system/is_product_installed.h"
#include "system/outside_writes.h"
#include "system/run_value.h"

using namespace tocata::system;

namespace {

// The test's own keys, taken away before and after each case.
constexpr const char* kTestKey = "Software\\TocataStoreTest";
constexpr const char* kTestScheme = "tocata-store-test";

void removeTree(HKEY root, const wchar_t* key) { ::RegDeleteTreeW(root, key); ::RegDeleteKeyW(root, key); }

void removeTestKeys() {
  removeTree(HKEY_CURRENT_USER, L"Software\\TocataStoreTest");
  removeTree(HKEY_LOCAL_MACHINE, L"Software\\TocataStoreTest");
  removeTree(HKEY_CURRENT_USER, L"Software\\Classes\\tocata-store-test");
  removeTree(HKEY_CURRENT_USER, L"Software\\Tocata");
  removeTree(HKEY_CURRENT_USER, L"SOFTWARE\\Tarnholt");
}

class WindowsStore : public testing::Test {
 protected:
  void SetUp() override { removeTestKeys(); }
  void TearDown() override { removeTestKeys(); }
};

// A value as any other program reads it: straight from the registry.
std::wstring rawValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t data[512] = {};
  DWORD size = sizeof(data);
  if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return L"<none>";
  return data;
}

struct Recorder : OutsideChangeObserver {
  std::vector<OutsideChange> changes;
  void aboutToChange(const OutsideChange& change) override { changes.push_back(change); }
};

}  // namespace

TEST_F(WindowsStore, ValuesPersistPerHiveAndNamesIgnoreLetterCase) {
  const std::string key = std::string(kTestKey) + "\\A\\";
  EXPECT_EQ(readStoreValue(Hive::currentUser, key, "V"), std::nullopt);
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, key, "V", "\xE4\xB8\xAD one"));
  ASSERT_TRUE(writeStoreValue(Hive::localMachine, key, "", "default"));
  EXPECT_EQ(readStoreValue(Hive::currentUser, "software\\tocatastoretest\\a", "v"), "\xE4\xB8\xAD one");
  EXPECT_EQ(readStoreValue(Hive::localMachine, key, "V"), std::nullopt) << "each hive holds its own values";
  EXPECT_EQ(readStoreValue(Hive::localMachine, key, ""), "default");
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, L"Software\\TocataStoreTest\\A", L"V"), L"\u4E2D one") << "UTF-16 in the registry";

  ASSERT_TRUE(writeStoreValue(Hive::currentUser, key, "v", "two"));
  EXPECT_EQ(readStoreValue(Hive::currentUser, key, "V"), "two");
  EXPECT_EQ(readStoreValues(Hive::currentUser, key), (std::vector<std::pair<std::string, std::string>>{{"V", "two"}}))
      << "the first spelling of the name stays";

  EXPECT_TRUE(deleteStoreValue(Hive::currentUser, key, "V"));
  EXPECT_EQ(readStoreValue(Hive::currentUser, key, "V"), std::nullopt);
  EXPECT_TRUE(keyExists(Hive::currentUser, key)) << "a key left without values stays";
  EXPECT_TRUE(deleteStoreValue(Hive::currentUser, std::string(kTestKey) + "\\Missing", "V"));
  EXPECT_TRUE(deleteStoreValue(Hive::currentUser, key, "NeverThere"));
}

// The classes root is the user's part of it. (Windows shows it in HKEY_CLASSES_ROOT's merged
// view; Wine 8 has no merged view, so that is not looked at here.)
TEST_F(WindowsStore, ClassesRootIsTheUsersClasses) {
  const std::string command = std::string(kTestScheme) + "\\shell\\open\\command";
  ASSERT_TRUE(writeStoreValue(Hive::classesRoot, command, "", "C:\\P\\Platform.exe \"%1\""));
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, L"Software\\Classes\\tocata-store-test\\shell\\open\\command", L""),
            L"C:\\P\\Platform.exe \"%1\"");
  EXPECT_EQ(readStoreValue(Hive::classesRoot, command, ""), "C:\\P\\Platform.exe \"%1\"");
}

// Values that are no text (a number, bytes) are not the store's: never read, never listed.
TEST_F(WindowsStore, ValuesThatHoldNoTextAreNeitherReadNorListed) {
  const std::string key = std::string(kTestKey) + "\\Mixed";
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, key, "Text", "t"));
  HKEY open = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\TocataStoreTest\\Mixed", 0, KEY_SET_VALUE, &open),
            ERROR_SUCCESS);
  const DWORD number = 7;
  ::RegSetValueExW(open, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  ::RegSetValueExW(open, L"Bytes", 0, REG_BINARY, reinterpret_cast<const BYTE*>("ab"), 2);
  const wchar_t expandable[] = L"%TEMP%\\x";
  ::RegSetValueExW(open, L"Expandable", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable), sizeof(expandable));
  ::RegCloseKey(open);

  EXPECT_EQ(readStoreValue(Hive::currentUser, key, "Number"), std::nullopt);
  EXPECT_EQ(readStoreValue(Hive::currentUser, key, "Bytes"), std::nullopt);
  EXPECT_EQ(readStoreValue(Hive::currentUser, key, "Expandable"), "%TEMP%\\x") << "read as written, not expanded";
  auto values = readStoreValues(Hive::currentUser, key);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"Expandable", "%TEMP%\\x"}, {"Text", "t"}}));
}

// What the installer and the platform's setup program write is listed, key by key below the
// places they write; the rest of the registry is not.
TEST_F(WindowsStore, ListingHoldsTheInstallersKeysOnly) {
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, editorKey("1.0"), "EditorPath", "C:\\E"));
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, "Software\\Tocata\\Installer\\Installations", "d1", "C:\\I"));
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, std::string(kTestKey) + "\\Other", "X", "x"));
  ASSERT_TRUE(writeStoreValue(Hive::classesRoot, kTestScheme, "URL Protocol", ""));
  ASSERT_TRUE(writeStoreValue(Hive::classesRoot, std::string(kTestScheme) + "\\shell\\open\\command", "", "c"));
  ASSERT_TRUE(writeStoreValue(Hive::classesRoot, "tocata-store-test-noscheme", "", "plain"));
  ASSERT_TRUE(writeStoreValue(Hive::localMachine, uninstallKey("tocata-store-test"), "UninstallString", "C:\\P\\u.exe"));
  ASSERT_TRUE(writeStoreValue(Hive::localMachine, runKeyPath(RunKey::platform), "tocata-store-test", "C:\\P\\L.exe"));

  auto names = [](Hive hive) {
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& key : listStore(hive)) listed[key.key] = key.names;
    return listed;
  };
  const auto user = names(Hive::currentUser);
  EXPECT_EQ(user.at("SOFTWARE\\Tarnholt\\D9Oduvur\\1.0"), std::vector<std::string>{"EditorPath"});
  EXPECT_EQ(user.at("Software\\Tocata\\Installer\\Installations"), std::vector<std::string>{"d1"});
  EXPECT_EQ(user.count("Software\\Tocata\\Installer"), 1u) << "keys without values are listed too";
  for (const auto& [key, values] : user) EXPECT_EQ(key.find("TocataStoreTest"), std::string::npos) << key;

  const auto classes = names(Hive::classesRoot);
  EXPECT_EQ(classes.at(kTestScheme), std::vector<std::string>{"URL Protocol"});
  EXPECT_EQ(classes.count(std::string(kTestScheme) + "\\shell\\open\\command"), 1u);
  EXPECT_EQ(classes.count("tocata-store-test-noscheme"), 0u) << "a class that is no URL scheme";
  ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\tocata-store-test-noscheme");

  const auto machine = names(Hive::localMachine);
  EXPECT_EQ(machine.at(uninstallKey("tocata-store-test")), std::vector<std::string>{"UninstallString"});
  const auto& run = machine.at(runKeyPath(RunKey::platform));
  EXPECT_NE(std::find(run.begin(), run.end(), "tocata-store-test"), run.end());
  std::string found;
  EXPECT_TRUE(isProductInstalled("tocata-store-test", found));
  EXPECT_EQ(found, "C:\\P");
  EXPECT_TRUE(deleteStoreValue(Hive::localMachine, runKeyPath(RunKey::platform), "tocata-store-test"));
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tocata-store-test",
                    KEY_WOW64_64KEY, 0);
}

TEST_F(WindowsStore, OnlyAKeyWithNeitherValuesNorKeysBelowIsDeleted) {
  const std::string parent = std::string(kTestKey) + "\\P";
  const std::string child = parent + "\\C";
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, child, "V", "v"));
  EXPECT_FALSE(deleteEmptyStoreKey(Hive::currentUser, child)) << "it holds a value";
  EXPECT_TRUE(keyExists(Hive::currentUser, child));
  EXPECT_FALSE(deleteEmptyStoreKey(Hive::currentUser, parent)) << "a key is below it";
  EXPECT_TRUE(keyExists(Hive::currentUser, parent));
  ASSERT_TRUE(deleteStoreValue(Hive::currentUser, child, "V"));
  EXPECT_TRUE(deleteEmptyStoreKey(Hive::currentUser, child));
  EXPECT_FALSE(keyExists(Hive::currentUser, child));
  EXPECT_TRUE(deleteEmptyStoreKey(Hive::currentUser, parent));
  EXPECT_FALSE(keyExists(Hive::currentUser, parent));
  EXPECT_TRUE(deleteEmptyStoreKey(Hive::currentUser, parent)) << "a missing key is gone already";
}

// Each write and each removal of a value that is there is announced before it happens.
TEST_F(WindowsStore, WritesAndRemovalsAreAnnouncedFirst) {
  const std::string key = std::string(kTestKey) + "\\Announced\\";
  Recorder recorder;
  {
    WatchedOutsideChanges watch(recorder);
    ASSERT_TRUE(writeStoreValue(Hive::currentUser, key, "V", "d"));
    ASSERT_TRUE(deleteStoreValue(Hive::currentUser, key, "V"));
    ASSERT_TRUE(deleteStoreValue(Hive::currentUser, key, "V"));
  }
  ASSERT_EQ(recorder.changes.size(), 2u) << "the second removal found nothing to remove";
  EXPECT_EQ(recorder.changes[0].key, std::string(kTestKey) + "\\Announced");
  EXPECT_EQ(recorder.changes[0].content, "d");
  EXPECT_EQ(recorder.changes[1].content, std::nullopt);
}

// A write the registry refuses is false and says which key and why.
TEST_F(WindowsStore, ARefusedWriteIsFalseAndNamesTheKey) {
  HKEY volatileKey = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TocataStoreTest\\Volatile", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(volatileKey);
  testing::internal::CaptureStderr();
  // A lasting key cannot be made below one that ends with the session.
  EXPECT_FALSE(writeStoreValue(Hive::currentUser, std::string(kTestKey) + "\\Volatile\\Lasting", "V", "x"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("HKEY_CURRENT_USER\\Software\\TocataStoreTest\\Volatile\\Lasting"), std::string::npos) << err;
  EXPECT_EQ(readStoreValue(Hive::currentUser, std::string(kTestKey) + "\\Volatile\\Lasting", "V"), std::nullopt);
}

TEST(WindowsStoreFiles, TheRegistryHasNoHiveFiles) {
  for (Hive hive : {Hive::localMachine, Hive::currentUser, Hive::classesRoot}) {
    EXPECT_TRUE(hiveFile(hive).empty());
    EXPECT_EQ(hiveOfFile(hiveFile(hive)), std::nullopt);
    EXPECT_TRUE(deleteEmptyHiveFile(hive));
  }
  EXPECT_TRUE(storeRoot().empty());
}
