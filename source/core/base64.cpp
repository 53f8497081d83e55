/*
 * Base64 with the standard alphabet: encoding pads with '='; decoding keeps alphabet characters
 * and skips all others. Both directions share one alphabet. Decoding uses a 256-entry reverse
 * table built at compile time.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace tocata::core {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Real alphabet values are 0 to 63, so 0xff cannot be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 256> makeValues() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = makeValues();

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // This is the exact output length, for example 4 characters for 2 input bytes.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[group >> 18 & 0x3f];
    out += kAlphabet[group >> 12 & 0x3f];
    out += kAlphabet[group >> 6 & 0x3f];
    out += kAlphabet[group & 0x3f];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // Worked example: "Ma" leaves rest 2, group 0x4D6100, giving the characters T, W and E, then
  // '=', so "TWE=". With rest 1, two '=' follow.
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += kAlphabet[group >> 18 & 0x3f];
  out += kAlphabet[group >> 12 & 0x3f];
  out += rest == 2 ? kAlphabet[group >> 6 & 0x3f] : '=';
  out += '=';
  return out;
}

std::string base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  // The low `pending` places of `bits` are read but not yet given out; there are never more
  // than twelve of them, so the places above are masked off.
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    const std::uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) continue;
    // At most 12 pending bits ever build up: 6 becomes 12, then drops to 4; 4 becomes 10, then 2;
    // 2 becomes 8, then 0. For "TWE=", T and W give 'M' (77), and E gives 'a' (97). The 2 bits
    // left over and the '=' are dropped.
    bits = (bits << 6 | value) & 0xfff;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>(bits >> pending & 0xff);
    }
  }
  return out;
}

}  // namespace tocata::core
