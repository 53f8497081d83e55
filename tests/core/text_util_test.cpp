// Text from outside printed on a terminal: control sequences become visible escapes, real text
// of any script stays readable.
#include "core/text_util.h"

#include <gtest/gtest.h>

using tocata::core::escapeControlChars;

// Each case names its input for the failure message. Expected outputs are raw strings, so "\x1b"
// there is four visible characters, not an escape byte.
TEST(EscapeControlChars, ControlsAndBrokenBytesBecomeVisibleWhileTextStays) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text", "Demo Valley 2.0/game.zip", "Demo Valley 2.0/game.zip"},
      {"a title change and a screen clear", "a\x1b]0;owned\x07\x1b[2Jb", R"(a\x1b]0;owned\x07\x1b[2Jb)"},
      {"line ends, tab, delete", "a\r\n\tb\x7f", R"(a\x0d\x0a\x09b\x7f)"},
      {"a NUL inside", std::string("a\0b", 3), R"(a\x00b)"},
      {"C1 control sequence introducer as UTF-8", "a\xc2\x9b" "2Jb", R"(a\u009b2Jb)"},
      {"the last C1 and the first character after it", "\xc2\x9f\xc2\xa0", "\\u009f\xc2\xa0"},
      {"Chinese, accents and an emoji", "\xe7\xbc\x96\xe8\xbe\x91 caf\xc3\xa9 \xf0\x9f\x8e\xae",
       "\xe7\xbc\x96\xe8\xbe\x91 caf\xc3\xa9 \xf0\x9f\x8e\xae"},
      {"a lone C1 byte (8-bit CSI)", "a\x9b" "2J", R"(a\x9b2J)"},
      {"a cut sequence at the end", "ok\xe7\xbc", R"(ok\xe7\xbc)"},
      {"an overlong slash", "\xc0\xaf", R"(\xc0\xaf)"},
      {"an encoded surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControlChars(c.in), c.out) << c.what;
}
