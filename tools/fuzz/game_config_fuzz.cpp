// The game configuration, flat or versioned; the first byte picks the wanted version.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/remote_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string kWanted[] = {"", "1.0", "2.0", "10.0"};
  const std::string& wanted = kWanted[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)tocata::app::readGameConfig(text, wanted, static_cast<std::uint8_t>(data[0] >> 7), (data[0] & 4) != 0);
  return 0;
}
