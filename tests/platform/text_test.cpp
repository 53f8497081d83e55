/*
 * Checks the text conversions. UTF-8 and UTF-16 must round-trip without loss, and invalid input in
 * either direction must become U+FFFD. Code page 936 must convert both ways, with "?" for a
 * character it lacks. A charset named by a string must give the same "?" fallback.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace tocata::platform;

TEST(Text, Utf8AndUtf16RoundTrip) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xBC", u"\u00FC"},                       // two-byte sequence
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},  // three-byte sequences
      {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},            // surrogate pair
  };
  // Each row is checked in both directions, so a conversion that loses or adds anything in either
  // one fails.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
  // A bad byte is replaced on its own; the "b" after it is kept.
  EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(utf8ToUtf16("\xC3"), u"\uFFFD");              // cut short
  // Each byte of a rejected sequence gets its own replacement character, which is why the counts
  // are two and three rather than one.
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");    // overlong
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Text, Cp936BothWays) {
  const std::u16string chinese = u"\u4E2D\u6587\u5730\u56FE";  // 中文地图
  const std::string gbk = "\xD6\xD0\xCE\xC4\xB5\xD8\xCD\xBC";
  EXPECT_EQ(utf16ToCp936(chinese), gbk);
  EXPECT_EQ(cp936ToUtf16(gbk), chinese);
  // A character outside code page 936 becomes "?".
  EXPECT_EQ(utf16ToCp936(u"a\U0001F3AEb"), "a?b");
}

TEST(Text, CharsetWithoutTheCharacterGivesQuestionMarks) {
  EXPECT_EQ(utf16ToCharset(u"caf\u00E9 \u4E2D", "ISO-8859-1"), "caf\xE9 ?");
  EXPECT_EQ(charsetToUtf16("caf\xE9", "ISO-8859-1"), u"caf\u00E9");
}
