/*
 * Decides whether an address may be handed to the desktop opener, and returns the first reason
 * found to refuse it. The checks run in order: emptiness, control bytes, and an http or https
 * scheme before "://". Then the authority, up to the first "/", "?" or "#", is split into a host
 * and an optional port. A bracketed host must be IPv6 text; any other host is checked byte by
 * byte.
 */
#include "system/web_address.h"

#include <cctype>

namespace tocata::system {
namespace {

// Only `text` is folded to lowercase, so callers must pass `lower` already in lowercase. For
// example, "HTTP" matches "http".
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool allOf(std::string_view text, bool (*allowed)(unsigned char)) {
  for (const char c : text) {
    if (!allowed(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A host name: letters, digits, "-", ".", "_", "~", percent escapes, and bytes of UTF-8 text
// (an international name before its conversion).
bool hostNameByte(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c >= 0x80;
}
bool ipv6Byte(unsigned char c) { return std::isxdigit(c) != 0 || c == ':' || c == '.'; }
bool digit(unsigned char c) { return std::isdigit(c) != 0; }

}  // namespace

std::optional<std::string> refusedWebAddress(std::string_view url) {
  if (url.empty()) return "the address is empty";
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "the address holds a control character";
  }
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return "the address is not an http or https address";
  const std::string_view scheme = url.substr(0, schemeEnd);
  if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) {
    return "the address is not an http or https address";
  }
  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // This test runs before the host and port are split, so an "@" anywhere before the path refuses
  // the address.
  if (authority.find('@') != std::string_view::npos) return "the address names a user before its host";
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return "the address's host is not valid";
    const std::string_view rest = host.substr(close + 1);
    // For "[::1]:8080", close is 4, so host becomes "::1" and rest ":8080", which gives port
    // "8080".
    host = host.substr(1, close - 1);
    if (host.empty() || !allOf(host, ipv6Byte)) return "the address's host is not valid";
    if (!rest.empty()) {
      if (rest.front() != ':') return "the address's host is not valid";
      hasPort = true;
      port = rest.substr(1);
    }
  } else {
    // The first colon splits the host from the port. So "a:1:2" leaves port "1:2", which the digit
    // test refuses.
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      hasPort = true;
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (host.empty()) return "the address has no host";
    if (!allOf(host, hostNameByte)) return "the address's host is not valid";
  }
  // Allowing at most five digits keeps stoul in range before the 65535 test. "65536" is refused,
  // and so is an empty port after a colon.
  if (hasPort && (port.empty() || port.size() > 5 || !allOf(port, digit) || std::stoul(std::string(port)) > 65535)) {
    return "the address's port is not valid";
  }
  return std::nullopt;
}

}  // namespace tocata::system
