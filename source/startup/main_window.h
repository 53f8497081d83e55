#pragma once
// The installer with its window: one per user session, the documents loaded, the window set up
// (initialise, present), the main loop until the window closes, and the window's teardown.
#include <string>

#include "app/install_man.h"

namespace tocata::startup {

struct WindowOptions {
  bool automation = false;  // a WebDriver session may drive the window
  std::string version;      // what a WebDriver session is told
};

// Returns the process exit code: 0 when the window closed (or another copy already runs),
// kExitNoDisplay when there is no display to show it on.
int runMainWindow(app::InstallMan& man, const WindowOptions& options);

}  // namespace tocata::startup
