#pragma once
// Text conversions between the encodings the installer meets: UTF-8 (documents, addresses),
// UTF-16 (paths and everything shown), the locale's character set (the stand-in for the ANSI
// code page) and code page 936 (game-package versions in store keys).
#include <string>
#include <string_view>

namespace tocata::platform {

// Invalid input sequences become U+FFFD; surrogate pairs are combined, lone surrogates replaced.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// The locale's character set (nl_langinfo(CODESET)); characters it cannot hold become "?".
std::string localeCharsetName();
std::string utf16ToLocale(std::u16string_view utf16);
std::u16string localeToUtf16(std::string_view text);

// Code page 936 (GBK); characters it cannot hold become "?".
std::string utf16ToCp936(std::u16string_view utf16);
std::u16string cp936ToUtf16(std::string_view text);

// Any iconv charset to and from UTF-16; unconvertible characters become '?' (or U+FFFD inward).
std::string utf16ToCharset(std::u16string_view utf16, const char* charset);
std::u16string charsetToUtf16(std::string_view text, const char* charset);

}  // namespace tocata::platform

namespace tocata::platform {
// Adopts the user's locale from the environment (LANG, LC_*), so the locale character set is
// the user's and not the C locale's ASCII. Called once at start-up.
void useEnvironmentLocale();
}  // namespace tocata::platform
