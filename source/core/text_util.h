#pragma once
// Small text helpers shared by the layers above.
#include <string>
#include <string_view>

namespace tocata::core {

std::string asciiLower(std::string_view text);

// Lower case for UTF-16 text: ASCII letters, and the rest of the BMP through the C library.
std::u16string lowerCase(std::u16string_view text);

bool endsWith(std::u16string_view text, std::u16string_view suffix);

}  // namespace tocata::core
