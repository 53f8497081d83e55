#pragma once
// A new session UUID: 16 random bytes from the kernel (as CoCreateGuid would give a version-4
// GUID) formatted "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X" (36 upper-case
// characters); empty when no random bytes could be had.
#include <array>
#include <cstdint>
#include <string>

namespace tocata::analytics {

std::u16string newSessionUuid();

// The formatting alone, over GUID bytes in their in-memory order (Data1 to Data3 little-endian).
std::u16string formatGuid(const std::array<std::uint8_t, 16>& bytes);

}  // namespace tocata::analytics
