// The Windows path a Windows program is given for a Linux folder, and the folder names it
// cannot be given because Windows would read them as another folder or not at all.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "system/wine_prefix.h"

using tocata::platform::utf16ToUtf8;
using tocata::platform::utf8ToUtf16;
using tocata::system::windowsNameProblem;
using tocata::system::windowsPathOf;

TEST(WineNames, TheWindowsPathNamesTheSameFolderThroughDriveZ) {
  const struct {
    const char* linuxPath;
    const char* windows;
  } cases[] = {
      {"/games/arena play", "Z:\\games\\arena play"},
      {"/games/arena/", "Z:\\games\\arena"},
      {"/", "Z:\\"},
      {"/home/u/\xe6\xb8\xb8\xe6\x88\x8f", "Z:\\home\\u\\\xe6\xb8\xb8\xe6\x88\x8f"},
  };
  // Each case goes from UTF-8 to UTF-16, through windowsPathOf and back, so the non-ASCII case
  // checks both conversions; a trailing slash is dropped, except that the root keeps its own,
  // giving "Z:\\".
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(windowsPathOf(utf8ToUtf16(c.linuxPath))), c.windows) << c.linuxPath;
}

// The cases with no problem show what passes: "." and ".." segments, COM0 and LPT10, and names
// that only begin with a device name. A device name followed by a dot and an extension, as in
// "con.sole", is still refused.
TEST(WineNames, NamesWindowsWouldReadAsAnotherFolderOrNotAtAllAreNamed) {
  const struct {
    const char* linuxPath;
    const char* problem;  // a part of the reason; empty: none
  } cases[] = {
      {"/games/arena play/q9.2", ""},
      {"/games/./arena/../arena", ""},
      {"/games/console/COM0/LPT10/nul-free/con-sole", ""},
      {"/games/con.sole", "is a device's name"},
      {"/games/arena\\play", "\"arena\\play\" holds a character"},
      {"/games/are:na", "holds a character"},
      {"/games/a*b", "holds a character"},
      {"/games/a?b", "holds a character"},
      {"/games/a<b>", "holds a character"},
      {"/games/a|b", "holds a character"},
      {"/games/a\"b", "holds a character"},
      {"/games/a\tb", "holds a character"},
      {"/games/arena.", "\"arena.\" ends in a dot or a space"},
      {"/games/arena /q9", "\"arena \" ends in a dot or a space"},
      {"/games/CON", "\"CON\" is a device's name"},
      {"/games/nul.txt", "is a device's name"},
      {"/games/com1/q9", "is a device's name"},
      {"/games/Lpt9.log", "is a device's name"},
      {"/games/aux", "is a device's name"},
      {"/games/prn.", "ends in a dot"},
  };
  for (const auto& c : cases) {
    const std::string problem = windowsNameProblem(utf8ToUtf16(c.linuxPath));
    // An empty expected problem means none; otherwise only a part of the reason is matched, so
    // "prn." passes by holding "ends in a dot" whatever else the message says.
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.linuxPath;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.linuxPath << ": " << problem;
    }
  }
}
