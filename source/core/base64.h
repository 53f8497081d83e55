#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and '=' padding.
#include <string>
#include <string_view>

namespace tocata::core {

// Padded to a multiple of four characters, on one line.
std::string base64Encode(std::string_view bytes);

// Each character of the alphabet gives six bits, and every whole byte they make is kept; the
// bits left over at the end (fewer than eight) are dropped. Every other character is skipped
// wherever it stands: whitespace and line breaks, '=' (so missing, excess or inner padding
// changes nothing), the URL alphabet's '-' and '_', any other byte. Never fails: a caller that
// needs strict Base64 checks the text itself.
std::string base64Decode(std::string_view text);

}  // namespace tocata::core
