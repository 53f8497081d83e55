// The platform release document, as the release service sends it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/remote_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tocata::app::readPlatformRelease(text);
  return 0;
}
