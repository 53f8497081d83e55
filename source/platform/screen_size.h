#pragma once
// The screen size as the window sees it, for the layers below the window (the analytics device
// description). The window registers a query; without one the size is 0x0. The query may be
// called from any thread.
#include <functional>

namespace tocata::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

using ScreenSizeQuery = std::function<ScreenSize()>;

// Registers the query, replacing any earlier one; an empty function clears it.
void setScreenSizeQuery(ScreenSizeQuery query);

// The registered query's answer, or 0x0.
ScreenSize screenSize();

}  // namespace tocata::platform
