#pragma once
// Timings that tests set (shorter, or longer to tell one limit from another); not a user option:
// only test code calls CAnalyticsMg::setTestSettings, and the product always runs with these
// defaults.
#include <string>

#include "analytics/event_ctrl.h"
#include "analytics/http_sender.h"

namespace tocata::analytics {

struct SdkTestSettings {
  int sessionTimeoutMs = 120000;  // an inactive session closes after this long
  int watcherPeriodMs = 1000;     // one focus check per period; the history check every 120
  // AppExit waits this long for an upload in flight before cancelling it, then this long for the
  // cancelled transfer to unwind and put its body back into the history.
  int uploadGraceMs = CEventCtrl::kUploadGraceMs;
  int cancelledUploadWaitMs = CEventCtrl::kCancelledUploadWaitMs;
  // An upload's limit for connecting and for any stall, before the exit and once exiting.
  int uploadTimeoutMs = CHttpSender::kTimeoutMs;
  int exitUploadTimeoutMs = CHttpSender::kExitingTimeoutMs;
  std::string charset;  // the ANSI code page's stand-in; empty: the locale's
};

}  // namespace tocata::analytics
