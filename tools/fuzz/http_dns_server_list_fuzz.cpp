// The published HTTP-DNS server list (Base64 around JSON).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http_dns_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tocata::net::parseHttpDnsServerList(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
