#pragma once
// Timings that tests shorten; not a user option: only test code calls
// CAnalyticsMg::setTestSettings, and the product always runs with these defaults.
#include <string>

namespace tocata::analytics {

struct SdkTestSettings {
  int sessionTimeoutMs = 120000;  // an inactive session closes after this long
  int watcherPeriodMs = 1000;     // one focus check per period; the history check every 120
  std::string charset;            // the ANSI code page's stand-in; empty: the locale's
};

}  // namespace tocata::analytics
