#pragma once
// Small text helpers shared by the layers above.
#include <string>
#include <string_view>

namespace tocata::core {

std::string asciiLower(std::string_view text);

// Bytes as hexadecimal digits, two a byte: "0a1b" (or "0A1B" with `upper`).
std::string hexText(const unsigned char* bytes, std::size_t size, bool upper = false);

// Lower case for UTF-16 text: ASCII letters, and the rest of the BMP through the C library.
std::u16string lowerCase(std::u16string_view text);

bool endsWith(std::u16string_view text, std::u16string_view suffix);

// Text from outside (names from archives, addresses, folder names, server messages) made safe
// to print on a terminal: control bytes (below 0x20 and 0x7F) become "\x1b"-style escapes,
// control characters U+0080..U+009F become "\u009b"-style escapes, and bytes that are not
// valid UTF-8 become "\xff"-style escapes. Valid UTF-8 text is kept as it is.
std::string escapeControlChars(std::string_view text);

// The typographic single quotes (U+2018, U+2019) as ASCII apostrophes, for messages that come
// from a library and go to a terminal next to our own.
std::string plainQuotes(std::string_view text);

}  // namespace tocata::core
