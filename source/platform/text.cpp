#include "platform/text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tocata::platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

void appendUtf8(std::string& out, char32_t cp) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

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

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3Fu);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    appendUtf16(out, cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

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
