#pragma once
// Opening an address with the user's preferred application.
#include <string>

namespace tocata::system {

// Runs "xdg-open" (found on PATH) with `url` as its one argument, detached. Nothing for an
// empty url or one starting with "-". Returns the process id, 0 when nothing was started.
// What the page asks to open is checked first (web_address.h).
int openWithShell(const std::string& url);

}  // namespace tocata::system
