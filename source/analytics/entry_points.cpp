#include "analytics/entry_points.h"

// The SDK behind these functions (sessions, storage, upload) is not built yet; until it is,
// every call is accepted and records nothing.
extern "C" {
void AppLaunch(const char16_t*, const char16_t*, const char16_t*) {}
void AppExit() {}
void AppTrack(const char16_t*, const AppAttributeList*) {}
void AppTrackEx(const char16_t*, const char16_t*, const char16_t*, const AppAttributeList*) {}
}
