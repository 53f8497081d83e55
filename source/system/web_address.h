#pragma once
// Which addresses the page may have the desktop open. The page is HTML and script the window
// shows; whatever it asks to open goes to the user's opener (xdg-open), which would as readily
// run a ".desktop" file, open a local file or read a word starting with "-" as its own option.
// Only web addresses are ever handed over.
#include <optional>
#include <string>
#include <string_view>

namespace tocata::system {

// Nothing when `url` is an http or https address with a host (letters of the scheme in any
// case; an optional port; no user name or password, which could dress one host up as another;
// no control characters); otherwise why not, in one line.
std::optional<std::string> refusedWebAddress(std::string_view url);

}  // namespace tocata::system
