#include "platform/debug_output.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tocata::platform {

bool debugOutputEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("TOCATA_DEBUG");
    return value != nullptr && std::string(value) == "1";
  }();
  return enabled;
}

void debugOutput(std::string_view text) {
  if (!debugOutputEnabled()) return;
  std::string line(text);
  line.push_back('\n');
  // A debug line that cannot be written is dropped: there is nowhere else to report it.
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

}  // namespace tocata::platform
