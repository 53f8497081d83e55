// The installer's values in the form a Windows program in a Wine prefix reads them, and the
// .reg file regedit imports them from (the import itself runs through real Wine in
// tests/e2e/wine_install_test.cpp).
#include <gtest/gtest.h>

#include "platform/text.h"
#include "system/prefix_registry.h"

using namespace tocata::system;

namespace {

// Reads the bytes two at a time, low byte first: 0x61,0x00 gives 'a'. The i + 1 bound drops an odd
// trailing byte.
std::string fromUtf16Le(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  return tocata::platform::utf16ToUtf8(text);
}

// Stored Unix paths become Z: paths with backslashes, whether bare, quoted or followed by
// arguments, and a trailing slash is dropped; data with no leading slash is left as it is, and so
// is an unclosed quote.
TEST(PrefixRegistry, PathsInTheStoredDataBecomeTheWindowsPathsOfTheSameFiles) {
  const struct {
    const char* stored;
    const char* windows;
  } cases[] = {
      {"/home/u/arena play/Games/q9/2.0/game/Editor.exe", "Z:\\home\\u\\arena play\\Games\\q9\\2.0\\game\\Editor.exe"},
      {"/home/u/arena play/Editor.exe \"%1\"", "Z:\\home\\u\\arena play\\Editor.exe \"%1\""},
      {"\"/home/u/a b/Launcher.exe\" --customgame=12345", "\"Z:\\home\\u\\a b\\Launcher.exe\" --customgame=12345"},
      {"/home/u/arena/", "Z:\\home\\u\\arena"},
      {"", ""},
      {"1700000000", "1700000000"},
      {"Tocata platform link handler", "Tocata platform link handler"},
      {"\"/unclosed quote", "\"/unclosed quote"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsFormOfData(c.stored), c.windows) << c.stored;
}

// Values are grouped under their key in the order each key first appears, so the third value joins
// the first, and an empty name is written as @. Quotes and backslashes are escaped with a
// backslash, and data with a newline becomes hex(1): UTF-16LE pairs 61,00 for 'a', 0a,00 for the
// newline and 62,00 for 'b', then a 00,00 terminator.
TEST(PrefixRegistry, TheRegFileEscapesNamesAndDataAndGroupsValuesByKey) {
  const std::vector<PrefixValue> values{
      {Hive::classesRoot, "d9oduvur", "", "desc \"q\""},
      {Hive::localMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Tocata \"Platform\"",
       "\"Z:\\d\\Launcher.exe\" x"},
      {Hive::classesRoot, "d9oduvur", "URL Protocol", ""},
      {Hive::currentUser, "SOFTWARE\\Tarnholt\\D9Oduvur\\2.0", "EditorPath", "Z:\\编辑器"},
      {Hive::currentUser, "SOFTWARE\\Tarnholt\\D9Oduvur\\2.0", "Two lines", "a\nb"},
  };
  const std::string bytes = regFileBytes(values);
  ASSERT_GE(bytes.size(), 2u);
  // The two bytes FF FE are the UTF-16LE byte order mark, and the text after them is decoded on
  // its own.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");  // UTF-16LE, as regedit reads format 5.00
  EXPECT_EQ(fromUtf16Le(bytes.substr(2)),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\d9oduvur]\r\n"
            "@=\"desc \\\"q\\\"\"\r\n"
            "\"URL Protocol\"=\"\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
            "\"Tocata \\\"Platform\\\"\"=\"\\\"Z:\\\\d\\\\Launcher.exe\\\" x\"\r\n"
            "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnholt\\D9Oduvur\\2.0]\r\n"
            "\"EditorPath\"=\"Z:\\\\编辑器\"\r\n"
            "\"Two lines\"=hex(1):61,00,0a,00,62,00,00,00\r\n");
}

}  // namespace
