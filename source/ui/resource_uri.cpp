/*
 * Maps URIs of the window's two schemes to packed resource paths, and file names to content types.
 * resourcePathForUri matches the scheme with a case-blind prefix test, cuts query and fragment
 * before decoding so an encoded ? or # stays part of the name, decodes escapes with percentDecode,
 * then checks the decoded path segment by segment. mimeTypeForPath looks only at the text after
 * the last slash and the last dot.
 */
#include "ui/resource_uri.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tocata::ui {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both hex digits must be there: for "a%4", the '%' is at 1 and the size is 3, so i + 2 is 3
    // and the escape is rejected instead of read past the end.
    if (i + 2 >= text.size()) return std::nullopt;  // a cut-off escape
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // %2F decodes to a slash too, so the segment check below also sees separators that were
    // written encoded.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text's letters are folded, so each prefix passed in must be written in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> resourcePathForUri(std::string_view uri) {
  std::string_view rest;
  if (startsWithNoCase(uri, "this://app/")) {
    rest = uri.substr(11);
  } else if (startsWithNoCase(uri, "res:")) {
    rest = uri.substr(4);
  } else {
    return std::nullopt;
  }
  // Without ? or #, find_first_of gives npos and substr keeps all of rest.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") rest.remove_prefix(2);

  const auto decoded = percentDecode(rest);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::string_view path = *decoded;
  while (true) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    // Checked on the decoded text, so "res:a/%2e%2e/b" fails at its second segment, and "res:a/"
    // fails at the empty segment after its trailing slash.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return decoded;
}

std::string_view mimeTypeForPath(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {"htm", "text/html"},
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  // A dot in a folder name never counts: "a.b/c" has no dot after its last slash and gets the
  // fallback type.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace tocata::ui
