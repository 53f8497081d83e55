#include "platform/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tocata::platform {
namespace {

size_t utf8SequenceLength(const char* p, size_t left) {
  auto b0 = static_cast<unsigned char>(*p);
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  return std::min(len, left);
}

// One iconv conversion; `replacement` is written for every input character that cannot be
// converted, and the input steps over it (a whole UTF-8 sequence, or one byte otherwise).
std::string convert(std::string_view in, const char* from, const char* to,
                    std::string_view replacement, bool utf8Input) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  size_t used = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    used = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // Unconvertible or truncated unit: write the replacement and step over it.
      out.resize(std::max(out.size(), used + replacement.size() + 16));
      out.replace(used, replacement.size(), replacement);
      used += replacement.size();
      size_t step = utf8Input ? utf8SequenceLength(inPtr, inLeft) : 1;
      inPtr += step;
      inLeft -= step;
    } else {
      break;
    }
  }
  // Flush any shift state.
  out.resize(used + 16);
  char* outPtr = out.data() + used;
  size_t outLeft = 16;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  used = out.size() - outLeft;
  out.resize(used);
  iconv_close(cd);
  return out;
}

std::u16string fromBytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    auto lo = static_cast<unsigned char>(bytes[2 * i]);
    auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
    out[i] = static_cast<char16_t>(lo | (hi << 8));
  }
  return out;
}

}  // namespace

std::string localeCharsetName() {
  const char* cs = nl_langinfo(CODESET);
  const std::string name = cs && *cs ? cs : "UTF-8";
  // The C locale's ASCII would turn every non-ASCII file name into "?"; Linux file names are
  // UTF-8 in practice, so a locale that names no real character set counts as UTF-8.
  if (name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII") return "UTF-8";
  return name;
}

std::string utf16ToCharset(std::u16string_view utf16, const char* charset) {
  // Go through UTF-8 so surrogates are paired before iconv sees them.
  std::string utf8 = utf16ToUtf8(utf16);
  std::string cs = charset;
  if (cs == "UTF-8" || cs == "utf-8" || cs == "UTF8") return utf8;
  return convert(utf8, "UTF-8", charset, "?", true);
}

std::u16string charsetToUtf16(std::string_view text, const char* charset) {
  std::string cs = charset;
  if (cs == "UTF-8" || cs == "utf-8" || cs == "UTF8") return utf8ToUtf16(text);
  std::string replacement = "\xFD\xFF";  // U+FFFD in UTF-16LE
  return fromBytes(convert(text, charset, "UTF-16LE", replacement, false));
}

std::string utf16ToLocale(std::u16string_view utf16) {
  return utf16ToCharset(utf16, localeCharsetName().c_str());
}

std::u16string localeToUtf16(std::string_view text) {
  return charsetToUtf16(text, localeCharsetName().c_str());
}

std::string utf16ToCp936(std::u16string_view utf16) { return utf16ToCharset(utf16, "CP936"); }

std::u16string cp936ToUtf16(std::string_view text) { return charsetToUtf16(text, "CP936"); }

}  // namespace tocata::platform

#include <clocale>

namespace tocata::platform {
void useEnvironmentLocale() {
  // An unknown locale in the environment leaves the C locale in force; that is still usable.
  if (std::setlocale(LC_ALL, "") == nullptr) std::setlocale(LC_ALL, "C");
}
}  // namespace tocata::platform
