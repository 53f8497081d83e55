#pragma once
// Small URL helpers built on libcurl's URL parser and escaping.
#include <string>
#include <string_view>

namespace tocata::net {

// The host part as libcurl reports it: no port, no brackets around an IPv6 literal. Empty when
// the text is not a URL.
std::string urlHost(const std::string& url);

// The port the URL connects to (the scheme's default when none is written); 0 when the text is
// not a URL.
unsigned urlPort(const std::string& url);

// Percent-encodes UTF-8 text for a query value: A-Z a-z 0-9 - . _ ~ stay, every other byte
// becomes %XX with upper-case hex digits.
std::string escapeQueryValue(std::string_view utf8);

}  // namespace tocata::net
