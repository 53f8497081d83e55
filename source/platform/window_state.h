#pragma once
// What only the window knows, for the layers below it: the screen size (the analytics device
// description) and whether this process has the active window (the analytics focus watcher).
// The window registers a query for each when it exists and clears them before it goes away;
// without one the screen is 0x0 and the process has no active window. The queries are called
// from other threads, so they must be cheap and thread-safe (typically they read values the UI
// thread keeps up to date).
#include <functional>

namespace tocata::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

using ScreenSizeQuery = std::function<ScreenSize()>;
using ActiveWindowQuery = std::function<bool()>;

// Each registers its query, replacing any earlier one; an empty function clears it.
void setScreenSizeQuery(ScreenSizeQuery query);
void setActiveWindowQuery(ActiveWindowQuery query);

// The registered query's answer, or 0x0.
ScreenSize screenSize();
// True when a query is registered and answers true.
bool processHasActiveWindow();

}  // namespace tocata::platform
