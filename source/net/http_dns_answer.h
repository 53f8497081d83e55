#pragma once
// The two documents of the HTTP-DNS service, read from outside input. Pure functions: they
// never throw and never touch the network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::net {

// {"domain": string, "addrs": [string...], "ttl": integer}, all three required.
struct HttpDnsAnswer {
  std::string domain;
  std::vector<std::string> addrs;
  std::int64_t ttl = 0;
};

// Nothing when the text is not JSON or a member is missing or of the wrong type.
std::optional<HttpDnsAnswer> parseHttpDnsAnswer(std::string_view text);

// Base64 text whose decoded bytes (up to the first zero byte) are a JSON object with two
// arrays of strings, "mainland" and "oversea"; only "mainland" is used, both are required.
struct HttpDnsServerList {
  std::vector<std::string> mainland;
  std::vector<std::string> oversea;
};

// Nothing when the text is empty, not Base64, or the decoded document is malformed.
std::optional<HttpDnsServerList> parseHttpDnsServerList(std::string_view base64Text);

}  // namespace tocata::net
