#pragma once
// Opening an address with the user's preferred application.
#include <string>

namespace tocata::system {

// Runs "xdg-open" (found on PATH) with `url` as its one argument, detached (on Windows: the
// shell's "open" of `url`). Nothing for an empty url or one starting with "-". Returns the
// process id, 0 when nothing was started; on Windows -1 when the shell handed the address to a
// program that already runs.
// What the page asks to open is checked first (web_address.h).
int openWithShell(const std::string& url);

}  // namespace tocata::system
