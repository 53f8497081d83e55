#pragma once
// The analytics SDK's four entry points. They never report an error, may be called from any
// thread, and copy what they need before returning.

extern "C" {

struct AppAttributePair {
  const char16_t* key;
  const char16_t* value;
};

struct AppAttributeNode {
  const AppAttributePair* pair;
  const AppAttributeNode* next;  // null at the end
};

struct AppAttributeList {
  const AppAttributeNode* first;
  const AppAttributeNode* last;
  unsigned count;
};

void AppLaunch(const char16_t* appKey, const char16_t* appVersion, const char16_t* appChannel);
void AppExit();
void AppTrack(const char16_t* eventId, const AppAttributeList* attributes);
void AppTrackEx(const char16_t* eventId, const char16_t* category, const char16_t* label,
                const AppAttributeList* attributes);
}
