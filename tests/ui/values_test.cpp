// The plain-C++ rules of the window's bridge: how member arguments read as text and flags, how
// a byte count travels in two message halves, and which URIs name a packed resource.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/resource_uri.h"
#include "ui/script_value.h"
#include "ui/ui_messages.h"

namespace tocata::ui {
namespace {

// Each case pairs a value with the text argText must give and the flag argFlag must give: only
// true and nonzero int values read as a set flag, so the string "1" and the double 4294967296 read
// as unset, while numbers print as scripts print them, with 1e21 and 1e-7 in exponent form,
// 0.000001 written out, and -0 printed as "0".
TEST(ArgumentConversion, TextAndFlagReadValuesTheWayScriptsWriteThem) {
  struct Case {
    ScriptValue value;
    std::string text;
    bool flag;
  };
  const Case cases[] = {
      {ScriptValue("1"), "1", false},
      {ScriptValue(""), "", false},
      {ScriptValue("a \"quoted\"\nline"), "a \"quoted\"\nline", false},
      {ScriptValue(true), "true", true},
      {ScriptValue(false), "false", false},
      {ScriptValue(7), "7", true},
      {ScriptValue(-3), "-3", true},
      {ScriptValue(0), "0", false},
      {ScriptValue(1.5), "1.5", false},
      {ScriptValue(-0.25), "-0.25", false},
      {ScriptValue(1e21), "1e+21", false},
      {ScriptValue(123456789012345680000.0), "123456789012345680000", false},
      {ScriptValue(1e-7), "1e-7", false},
      {ScriptValue(0.000001), "0.000001", false},
      {ScriptValue(1.2345e-10), "1.2345e-10", false},
      {ScriptValue(0.1 + 0.2), "0.30000000000000004", false},
      {ScriptValue(4294967296.0), "4294967296", false},
      {ScriptValue(std::nan("")), "NaN", false},
      {ScriptValue(-std::numeric_limits<double>::infinity()), "-Infinity", false},
      {ScriptValue(-0.0), "0", false},
      {ScriptValue(), "undefined", false},
      {ScriptValue(Null{}), "null", false},
  };
  // The trace carries the expected text, so a failure names the case that broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(argText(c.value), c.text);
    EXPECT_EQ(argFlag(c.value), c.flag);
  }
}

// numberValue gives an int only for a whole double inside the 32-bit signed range: -2147483648 is
// the lowest that converts, and 2147483648, one past the top, stays a double, as does 1.5.
TEST(ArgumentConversion, WholeNumbersInRangeAreIntegers) {
  EXPECT_EQ(numberValue(7.0), ScriptValue(7));
  EXPECT_EQ(numberValue(-2147483648.0), ScriptValue(std::int32_t{-2147483647 - 1}));
  EXPECT_EQ(numberValue(2147483648.0), ScriptValue(2147483648.0));
  EXPECT_EQ(numberValue(1.5), ScriptValue(1.5));
  EXPECT_TRUE(numberValue(-0.0).isDouble());  // -0 stays a number the flag reading refuses
}

// The message must carry the count's high 32 bits in wParam and keep lParam non-negative, and
// unpacking must return the count: for 5 GiB, 5368709120 >> 32 gives wParam 1.
TEST(ByteCountMessages, CountsSplitIntoHalvesArriveWhole) {
  const std::uint64_t counts[] = {0,           1,           0xFFFFFFFFull,         0x100000000ull,
                                  0x1FFFFFFFFull, 5368709120ull /* 5 GiB */, 0xFFFFFFFFFFFFFFFFull};
  for (std::uint64_t count : counts) {
    SCOPED_TRACE(count);
    const UiMessage message = byteCountMessage(UM_DISK_SPACE, count);
    EXPECT_EQ(message.wParam, static_cast<std::int64_t>(count >> 32));
    EXPECT_GE(message.lParam, 0);
    EXPECT_EQ(unpackByteCount(message.wParam, message.lParam), count);
  }
  // A low half that went through a signed 32-bit value on the way still reads right.
  EXPECT_EQ(unpackByteCount(1, -1), 0x1FFFFFFFFull);
}

// Query and fragment are dropped, percent escapes decoded, and up to three leading slashes
// accepted; the checks refuse a dot segment (escaped or not), an empty segment, a NUL or broken
// escape, an empty path, and any other host or scheme.
TEST(ResourceUris, OnlyPlainPathsInsideTheBundleNameAResource) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"this://app/index.htm", "index.htm"},
      {"this://app/image/icon.png?v=2#top", "image/icon.png"},
      {"this://app///main.css", "main.css"},
      {"this://app/image/%E5%9B%BE.png", "image/\xE5\x9B\xBE.png"},
      {"res:dialog.htm", "dialog.htm"},
      {"res://dialog.htm", "dialog.htm"},
      {"this://app/", std::nullopt},
      {"this://app/../secret.txt", std::nullopt},
      {"this://app/%2e%2e/secret.txt", std::nullopt},
      {"this://app/image/%2E%2E/%2e%2e/secret.txt", std::nullopt},
      {"this://app/..%2fsecret.txt", std::nullopt},
      {"this://app/./index.htm", std::nullopt},
      {"this://app////etc/passwd", std::nullopt},
      {"this://app/a//b", std::nullopt},
      {"this://app/a%00.htm", std::nullopt},
      {"this://app/a%2", std::nullopt},
      {"res:../secret.txt", std::nullopt},
      {"this://other/index.htm", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // An empty optional means the URI names no resource.
    EXPECT_EQ(resourcePathForUri(c.uri), c.path);
  }
}

}  // namespace
}  // namespace tocata::ui
