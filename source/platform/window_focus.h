#pragma once
// "Has this process the active window?" — the seam between the window (which knows) and the
// layers below it (analytics asks). The window registers a query when it exists and clears it
// before it goes away; without a registered query the answer is always "no".
//
// The query is called from other threads (the analytics focus watcher), so it must be cheap and
// thread-safe: typically it reads an atomic flag that the UI thread updates on focus changes.
#include <functional>

namespace tocata::platform {

using ActiveWindowQuery = std::function<bool()>;

// Registers the query, replacing any earlier one; an empty function clears it.
void setActiveWindowQuery(ActiveWindowQuery query);

// True when a query is registered and answers true.
bool processHasActiveWindow();

}  // namespace tocata::platform
