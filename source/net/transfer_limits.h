#pragma once
// How long one libcurl transfer of the installer may take. Every handle made by newCurlHandle
// (curl_handle.h) gets limits, so no request can wait forever on a server that accepts and then
// stays silent or sends a few bytes now and then.
#include <chrono>

namespace tocata::net {

struct TransferLimits {
  // Name lookup and connection, TLS handshake included.
  std::chrono::milliseconds connect{10'000};
  // The whole transfer; zero for none (a big download may rightly take hours).
  std::chrono::milliseconds total{0};
  // Fewer than lowSpeedBytesPerSecond for lowSpeedTime ends the transfer; zero bytes for none.
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedTime{60};
};

// Small documents and header-only requests: a few seconds to connect, 15 s for everything.
inline constexpr TransferLimits kSmallRequestLimits{.connect = std::chrono::seconds(10),
                                                    .total = std::chrono::seconds(15)};

}  // namespace tocata::net
