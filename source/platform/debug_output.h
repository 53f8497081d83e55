#pragma once
// The debug log sink: short diagnostic lines go to standard error when TOCATA_DEBUG=1 and
// nowhere otherwise. Never give it secrets.
#include <string_view>

namespace tocata::platform {

bool debugOutputEnabled();
// Writes `text` and a line feed as one write, so lines from several threads do not interleave.
void debugOutput(std::string_view text);

}  // namespace tocata::platform
