// The installer's door to analytics: calls reach the SDK in "qx" builds only, in the forms the
// SDK expects. The SDK's entry points are replaced by recorders: they are the only place the
// arguments can be seen.
#include "analytics/installer_analytics.h"

#include <gtest/gtest.h>

#include "core/flavour.h"

using namespace tocata;

namespace {

std::vector<std::string> gLog;

std::string narrow(const char16_t* s) {
  if (s == nullptr) return "(null)";
  std::string out;
  for (; *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

void onLaunch(const char16_t* k, const char16_t* v, const char16_t* c) {
  gLog.push_back("launch " + narrow(k) + " " + narrow(v) + " " + narrow(c));
}
void onExit() { gLog.push_back("exit"); }
void onTrack(const char16_t* id, const AppAttributeList* list) {
  gLog.push_back("track " + narrow(id) + (list ? " attrs" : ""));
}
void onTrackEx(const char16_t* id, const char16_t* cat, const char16_t* label, const AppAttributeList* list) {
  std::string line = "trackEx " + narrow(id) + " " + narrow(cat) + " " + narrow(label);
  if (list) {
    line += " [" + std::to_string(list->count) + "]";
    for (const AppAttributeNode* n = list->first; n; n = n->next) {
      line += " " + narrow(n->pair->key) + "=" + narrow(n->pair->value);
    }
  }
  gLog.push_back(line);
}

}  // namespace

TEST(InstallerAnalytics, CallsReachTheSdkOnlyInQx) {
  gLog.clear();
  analytics::setEntryPoints({&onLaunch, &onExit, &onTrack, &onTrackEx});
  analytics::launch(u"");
  analytics::track("install_platform");
  analytics::trackEx(u"click", {{u"b", u"2"}, {u"", u"dropped"}, {u"a", u"1"}});
  analytics::trackEx(u"plain", {});
  analytics::exit();
  analytics::setEntryPoints({});

  if (core::isQx()) {
    const std::vector<std::string> expected = {
        "launch MA-3141-A0B1C2D3E4F5 1.0.8 official",
        "track install_platform",
        "trackEx click (null) (null) [2] a=1 b=2",
        "trackEx plain (null) (null)",
        "exit",
    };
    EXPECT_EQ(gLog, expected);
  } else {
    EXPECT_TRUE(gLog.empty());
  }
}
