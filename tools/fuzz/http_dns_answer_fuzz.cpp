// The HTTP-DNS service's answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http_dns_answer.h"

// Every input goes whole to the answer parser, and the result is dropped, so only a crash counts
// as failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tocata::net::parseHttpDnsAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
