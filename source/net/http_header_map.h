#pragma once
// Request headers of a document fetch: name -> value, one "Name: value" line each. The order of
// the lines carries no meaning.
#include <string>
#include <unordered_map>

namespace tocata::net {

using HttpHeaderMap = std::unordered_map<std::string, std::string>;

}  // namespace tocata::net
