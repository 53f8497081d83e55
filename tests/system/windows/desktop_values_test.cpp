// What the installer leaves in the registry for the shell on Windows (under Wine, the test
// prefix's registry): the URL scheme among the user's classes and the Run values.
#include <windows.h>

#include <gtest/gtest.h>

#include "system/open_with_shell.h"
#include "system/run_value.h"
#include "system/url_scheme.h"

using namespace tocata::system;

namespace {

std::wstring rawValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data);
  if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, data, &size) !=
      ERROR_SUCCESS) {
    return L"<none>";
  }
  return data;
}

bool keyThere(HKEY root, const std::wstring& key) {
  HKEY open = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &open) != ERROR_SUCCESS) return false;
  ::RegCloseKey(open);
  return true;
}

}  // namespace

TEST(WindowsUrlScheme, TheSchemeOpensTheProgramWithTheLinkAsOneArgument) {
  const std::wstring key = L"Software\\Classes\\tocata-scheme-test";
  ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  struct Case {
    const char* exePath;
    const wchar_t* command;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Tocata\\Platform.exe", L"\"C:\\Program Files\\Tocata\\Platform.exe\" \"%1\""},
      {"\"C:\\T\\Platform.exe\"", L"\"C:\\T\\Platform.exe\" \"%1\""},
  };
  for (const auto& c : cases) {
    registerUrlScheme("tocata-scheme-test", "Demo platform", c.exePath);
    EXPECT_EQ(rawValue(HKEY_CURRENT_USER, key, L""), L"Demo platform");
    EXPECT_EQ(rawValue(HKEY_CURRENT_USER, key, L"URL Protocol"), L"");
    EXPECT_EQ(rawValue(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", L""), c.command) << c.exePath;
    EXPECT_NE(rawValue(HKEY_CURRENT_USER, key + L"\\DefaultIcon", L""), L"<none>");
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// A text that is no scheme would name the classes root itself or a key below another one.
TEST(WindowsUrlScheme, WhatIsNoSchemeIsNotRegistered) {
  const std::wstring classes = L"Software\\Classes";
  const std::wstring defaultBefore = rawValue(HKEY_CURRENT_USER, classes, L"");
  for (const char* scheme : {"", "a\\b", "1abc", "a b", "\\"}) {
    testing::internal::CaptureStderr();
    registerUrlScheme(scheme, "Demo", "C:\\T\\Platform.exe");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a URL scheme"), std::string::npos) << scheme;
  }
  EXPECT_EQ(rawValue(HKEY_CURRENT_USER, classes, L""), defaultBefore);
  EXPECT_FALSE(keyThere(HKEY_CURRENT_USER, classes + L"\\a"));
  EXPECT_FALSE(keyThere(HKEY_CURRENT_USER, classes + L"\\1abc"));
}

TEST(WindowsRunValue, TheRunValueIsSetAndTakenAwayUnderEachKey) {
  struct Case {
    RunKey key;
    const wchar_t* path;
  };
  const Case cases[] = {
      {RunKey::editor, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
      {RunKey::platform, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
  };
  for (const auto& c : cases) {
    setRunValue(c.key, "tocata-run-test", "\"C:\\P\\Launcher.exe\" --customgame=7", {"C:\\P\\Launcher.exe"});
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, c.path, L"tocata-run-test"), L"\"C:\\P\\Launcher.exe\" --customgame=7");
    EXPECT_TRUE(autostartEntryPath(c.key, "tocata-run-test").empty()) << "no autostart file on Windows";
    deleteRunValue(c.key, "tocata-run-test");
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, c.path, L"tocata-run-test"), L"<none>");
  }
  setRunValue("tocata-run-test", "C:\\E\\Editor.exe");
  EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, cases[0].path, L"tocata-run-test"), L"C:\\E\\Editor.exe");
  deleteRunValue("tocata-run-test");
  EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, cases[0].path, L"tocata-run-test"), L"<none>");
}

// Nothing that the opener could read as an option, and nothing empty, reaches the shell.
TEST(WindowsOpenWithShell, NothingEmptyOrLikeAnOptionIsOpened) {
  EXPECT_EQ(openWithShell(""), 0);
  EXPECT_EQ(openWithShell("-h"), 0);
  EXPECT_EQ(openWithShell("--help https://example.com/"), 0);
}
