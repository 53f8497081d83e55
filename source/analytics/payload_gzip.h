#pragma once
// One gzip member (RFC 1952) around the raw deflate stream of a text, with the exact header the
// upload needs: 1F 8B 08 00 00 00 00 00 00 0B (no flags, time 0, extra flags 0, system 11).
#include <cstdint>
#include <string_view>
#include <vector>

namespace tocata::analytics {

inline constexpr std::uint8_t kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B};

// Empty when the compressor cannot be initialised.
std::vector<std::uint8_t> gzipMember(std::string_view text);

}  // namespace tocata::analytics
