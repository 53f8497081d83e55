// The Base64 codec: the known vectors both ways, every byte value, and the decoder's skipping
// of everything outside the alphabet (the HTTP-DNS server list relies on it for line breaks and
// for padding that is missing or spread over lines).
#include <gtest/gtest.h>

#include <string>

#include "core/base64.h"

using tocata::core::base64Decode;
using tocata::core::base64Encode;

namespace {

struct Vector {
  std::string bytes, text;
};

// RFC 4648 section 10, then bytes at the ends of the range and the two symbols past 0-9.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string(1, '\0'), "AA=="},
    {"\xff", "/w=="},
    {"\xff\xff", "//8="},
    {std::string("\0\xff\0", 3), "AP8A"},
    {"\xfb\xff\xbf", "+/+/"},
    {"\x80\x7f\x01", "gH8B"},
};

// Bytes 0 .. 255 in order.
std::string everyByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

}  // namespace

TEST(Base64, EncodesTheKnownVectors) {
  for (const auto& v : kVectors) EXPECT_EQ(base64Encode(v.bytes), v.text) << v.text;
}

TEST(Base64, DecodesTheKnownVectors) {
  for (const auto& v : kVectors) EXPECT_EQ(base64Decode(v.text), v.bytes) << v.text;
}

TEST(Base64, EveryByteValueRoundTrips) {
  // Three lengths, so each of the final group's forms (no padding, "=", "==") is met.
  for (std::size_t length : {254u, 255u, 256u}) {
    const std::string bytes = everyByte().substr(256 - length);
    const std::string text = base64Encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4) << length;
    EXPECT_EQ(base64Decode(text), bytes) << length;
  }
}

TEST(Base64, DecoderSkipsWhatIsNotInTheAlphabet) {
  const struct {
    std::string text, bytes, why;
  } cases[] = {
      {"Zm9v\r\nYmFy", "foobar", "a line break"},
      {" Zm9v\tYmFy ", "foobar", "spaces and tabs"},
      {"Zg", "f", "no padding"},
      {"Zm8", "fo", "no padding"},
      {"Zg=", "f", "one '=' short"},
      {"Zg\n=\n=\n", "f", "padding over lines"},
      {"Zm9v=", "foo", "padding where none is due"},
      {"Zm8==", "fo", "one '=' too many"},
      {"Zg==Zg==", "\x66\x06\x60", "'=' inside: the bits run on across it"},
      {"Zm9v-_YmFy", "foobar", "the URL alphabet's symbols"},
      {"Zm9v!.:YmFy", "foobar", "punctuation"},
      {std::string("Zm9v\0YmFy", 9), "foobar", "a zero byte"},
      {"Zm9v\x80\xffYmFy", "foobar", "bytes above 0x7f"},
      {"Z", "", "one character makes no byte"},
      {"Zm9vY", "foo", "a lone last character is dropped"},
      {"Zh==", "f", "the last character's spare bits are dropped"},
      {"====", "", "padding alone"},
      {"!!!!", "", "nothing of the alphabet"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.why;
}
