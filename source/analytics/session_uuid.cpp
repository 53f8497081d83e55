/*
 * Makes session identifiers from 16 random bytes, set to version 4 and the RFC 4122 variant, and
 * prints them in the GUID text layout with the first three fields read little-endian.
 */
#include "analytics/session_uuid.h"

#include <cstdio>

#include "platform/random.h"

namespace tocata::analytics {

std::u16string formatGuid(const std::array<std::uint8_t, 16>& b) {
  // Little-endian, so the bytes 78 56 34 12 print as "12345678".
  const unsigned data1 = static_cast<unsigned>(b[0]) | static_cast<unsigned>(b[1]) << 8 |
                         static_cast<unsigned>(b[2]) << 16 | static_cast<unsigned>(b[3]) << 24;
  const unsigned data2 = static_cast<unsigned>(b[4]) | static_cast<unsigned>(b[5]) << 8;
  const unsigned data3 = static_cast<unsigned>(b[6]) | static_cast<unsigned>(b[7]) << 8;
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3, b[8], b[9],
                b[10], b[11], b[12], b[13], b[14], b[15]);
  // The 36 characters are 8+4+4+4+12 hexadecimal digits and 4 hyphens.
  return std::u16string(text, text + 36);
}

std::u16string newSessionUuid() {
  std::array<std::uint8_t, 16> bytes{};
  // If no random bytes can be had, the session gets an empty UUID.
  if (!platform::randomBytes(bytes.data(), bytes.size())) return {};
  bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 (high nibble of Data3)
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return formatGuid(bytes);
}

}  // namespace tocata::analytics
