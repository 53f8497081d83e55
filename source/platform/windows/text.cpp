#include "platform/text.h"

#include <windows.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace tocata::platform {
namespace {

// The code page a character-set name stands for; 0 when it names none this side knows. The
// names are iconv's (what settings files and packages carry): CPnnn, WINDOWS-nnn, IBMnnn,
// ISO-8859-n and the common East Asian names.
UINT codePageOf(const char* charset) {
  std::string name;
  for (const char* c = charset; *c != '\0'; ++c) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
  struct Named {
    const char* name;
    UINT codePage;
  };
  static constexpr Named kNamed[] = {
      {"UTF-8", CP_UTF8},   {"UTF8", CP_UTF8},     {"GBK", 936},          {"GB2312", 936},
      {"EUC-CN", 936},      {"GB18030", 54936},    {"BIG5", 950},         {"BIG-5", 950},
      {"SHIFT_JIS", 932},   {"SJIS", 932},         {"EUC-JP", 20932},     {"EUC-KR", 51949},
      {"KOI8-R", 20866},    {"KOI8-U", 21866},     {"ASCII", 20127},      {"US-ASCII", 20127},
      {"ANSI_X3.4-1968", 20127}, {"LATIN1", 28591},
  };
  for (const auto& named : kNamed) {
    if (name == named.name) return named.codePage;
  }
  auto number = [&name](std::string_view prefix) -> UINT {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return 0;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return 0;
    return static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
  };
  if (UINT n = number("ISO-8859-"); n >= 1 && n <= 16) return 28590 + n;
  if (UINT n = number("ISO8859-"); n >= 1 && n <= 16) return 28590 + n;
  for (std::string_view prefix : {"CP", "WINDOWS-", "IBM"}) {
    if (UINT n = number(prefix); n != 0) return n;
  }
  return 0;
}

// Converts one piece of UTF-16; true when every character had a place in the code page.
bool toCodePage(std::wstring_view text, UINT codePage, std::string& out) {
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  BOOL usedDefault = FALSE;
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const int size = ::WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, "?", &usedDefault);
  if (size <= 0) return false;
  std::string piece(static_cast<std::size_t>(size), '\0');
  usedDefault = FALSE;
  ::WideCharToMultiByte(codePage, flags, text.data(), length, piece.data(), size, "?", &usedDefault);
  if (usedDefault) return false;
  out += piece;
  return true;
}

}  // namespace

std::string localeCharsetName() {
  // Every narrow text in the program is UTF-8 on Windows: the system is always called through
  // its UTF-16 (W) functions, and the C++ library reads a narrow path as UTF-8.
  return "UTF-8";
}

std::string utf16ToCharset(std::u16string_view utf16, const char* charset) {
  const UINT codePage = codePageOf(charset);
  if (codePage == CP_UTF8) return utf16ToUtf8(utf16);
  if (codePage == 0) return {};
  // Through UTF-8 and back, so lone surrogates become U+FFFD as on every other path.
  const std::u16string clean = utf8ToUtf16(utf16ToUtf8(utf16));
  const std::wstring text(clean.begin(), clean.end());
  std::string out;
  if (toCodePage(text, codePage, out)) return out;
  // Some character has no place: one character (a surrogate pair is one) at a time, each that
  // cannot be held becoming one "?".
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    if (!toCodePage(std::wstring_view(text).substr(i, units), codePage, out)) out.push_back('?');
    i += units;
  }
  return out;
}

std::u16string charsetToUtf16(std::string_view text, const char* charset) {
  const UINT codePage = codePageOf(charset);
  if (codePage == CP_UTF8) return utf8ToUtf16(text);
  if (codePage == 0 || text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS a byte sequence the code page does not define becomes its
  // default character rather than failing the whole text.
  const int size = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), size);
  return std::u16string(out.begin(), out.end());
}

std::string utf16ToLocale(std::u16string_view utf16) { return utf16ToUtf8(utf16); }

std::u16string localeToUtf16(std::string_view text) { return utf8ToUtf16(text); }

std::string utf16ToCp936(std::u16string_view utf16) { return utf16ToCharset(utf16, "CP936"); }

std::u16string cp936ToUtf16(std::string_view text) { return charsetToUtf16(text, "CP936"); }

void useEnvironmentLocale() {
  // The C runtime takes the user's locale; an unknown one leaves the C locale, still usable.
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C");
  // What the program writes to a console is UTF-8; the console is told so (a console that
  // refuses keeps its own code page: only non-ASCII letters then show wrongly).
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace tocata::platform
