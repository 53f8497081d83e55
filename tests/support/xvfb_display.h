#pragma once
// An X server of the test process's own: Xvfb on a display it picks itself (reported through
// -displayfd, so two test binaries never race for a number), so window tests run on machines
// without a display. The first call starts it and points DISPLAY at it (GTK is told to use X11
// and to skip the accessibility bus); it is stopped when the process exits.
#include <string>

namespace tocata::test {

struct XvfbDisplay {
  std::string display;  // ":N"; empty when the server could not start
  std::string error;    // why not
};

// `screen` is the screen's size and depth ("WIDTHxHEIGHTxDEPTH"); the first call's stands.
const XvfbDisplay& ensureXvfbDisplay(const std::string& screen = "1280x1024x24");

}  // namespace tocata::test
