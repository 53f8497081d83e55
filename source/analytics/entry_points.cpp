/*
 * Exposes the C entry points, each forwarding to the process-wide instance, which the first call
 * creates; AppTrack is AppTrackEx without category or label.
 */
#include "analytics/entry_points.h"

#include "analytics/analytics_mg.h"

namespace {

// Copies the caller's list before the call returns; pairs with a null key or value count as
// empty texts.
tocata::analytics::AttributeList copyAttributes(const AppAttributeList* list) {
  tocata::analytics::AttributeList out;
  if (list == nullptr) return out;
  // Walks the next pointers until null; the list's last and count fields are not read.
  for (const AppAttributeNode* node = list->first; node != nullptr; node = node->next) {
    // A node without a pair adds nothing.
    if (node->pair == nullptr) continue;
    out.emplace_back(node->pair->key ? node->pair->key : u"", node->pair->value ? node->pair->value : u"");
  }
  return out;
}

}  // namespace

extern "C" {

void AppLaunch(const char16_t* appKey, const char16_t* appVersion, const char16_t* appChannel) {
  tocata::analytics::CAnalyticsMg::instance().AppLaunch(appKey, appVersion, appChannel);
}

void AppExit() { tocata::analytics::CAnalyticsMg::instance().AppExit(); }

void AppTrack(const char16_t* eventId, const AppAttributeList* attributes) {
  AppTrackEx(eventId, nullptr, nullptr, attributes);
}

void AppTrackEx(const char16_t* eventId, const char16_t* category, const char16_t* label,
                const AppAttributeList* attributes) {
  // Checked before copying, so an empty event id costs no attribute copy.
  if (eventId == nullptr || eventId[0] == u'\0') return;
  tocata::analytics::CAnalyticsMg::instance().AppTrackEx(eventId, category, label, copyAttributes(attributes));
}
}
