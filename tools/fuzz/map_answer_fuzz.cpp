// The map service's answer, in both of its shapes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/remote_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tocata::app::readMapAnswer(text, false);
  (void)tocata::app::readMapAnswer(text, true);
  return 0;
}
