/*
 * Parses the HTTP-DNS service's answer and its Base64-wrapped server list into structs, yielding
 * nothing on any malformed input. The server list is checked for a strict Base64 alphabet before
 * decoding, then cut at the first zero byte and parsed as JSON.
 */
#include "net/http_dns_answer.h"

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/json_read.h"

namespace tocata::net {
namespace {

using Json = nlohmann::json;

bool readStringArray(const Json& doc, const char* key, std::vector<std::string>& out) {
  return core::json_read::isRead(core::json_read::textArray(doc, key, out));
}

// Accepts only the standard alphabet, whitespace and trailing '=' padding, with at most two pad
// characters and at least one data character. For example, "ab==" passes while "a=b" fails,
// because data follows padding.
bool isStandardBase64(std::string_view text) {
  std::size_t significant = 0;
  std::size_t padding = 0;
  for (char c : text) {
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;  // line breaks are allowed
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return false;  // data after padding
    if (!letterOrDigit && c != '+' && c != '/') return false;
    ++significant;
  }
  return significant > 0 && padding <= 2;
}

}  // namespace

std::optional<HttpDnsAnswer> parseHttpDnsAnswer(std::string_view text) {
  // The null callback and false flag make a parse error yield a discarded value instead of
  // throwing.
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  HttpDnsAnswer answer;
  auto domain = doc.find("domain");
  if (domain == doc.end() || !domain->is_string()) return std::nullopt;
  answer.domain = domain->get<std::string>();
  if (!readStringArray(doc, "addrs", answer.addrs)) return std::nullopt;
  auto ttl = doc.find("ttl");
  if (ttl == doc.end() || !ttl->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX is clamped to INT64_MAX rather than wrapping to a negative
  // ttl.
  if (ttl->is_number_unsigned()) {
    const auto value = ttl->get<std::uint64_t>();
    answer.ttl = value > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value);
  } else {
    answer.ttl = ttl->get<std::int64_t>();
  }
  return answer;
}

std::optional<HttpDnsServerList> parseHttpDnsServerList(std::string_view base64Text) {
  // The decoder skips characters outside the alphabet; such text is not a server list.
  if (!isStandardBase64(base64Text)) return std::nullopt;
  std::string decoded = core::base64Decode(base64Text);
  // The decoded bytes are read as text, so a zero byte ends the document.
  if (auto zero = decoded.find('\0'); zero != std::string::npos) decoded.resize(zero);
  const Json doc = Json::parse(decoded, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  HttpDnsServerList list;
  if (!readStringArray(doc, "mainland", list.mainland)) return std::nullopt;
  // Both arrays must read successfully even though only mainland is used, so a list lacking
  // oversea is rejected.
  if (!readStringArray(doc, "oversea", list.oversea)) return std::nullopt;
  return list;
}

}  // namespace tocata::net
