#pragma once
// The one door through which the installer reaches analytics. Only "qx" builds report usage:
// in every other flavour these calls return without touching the SDK. The user may turn it off
// (TOCATA_NO_ANALYTICS=1) and so may a deployment ("analytics": false): then nothing is
// recorded, stored or uploaded, since the SDK is never started.
#include <map>
#include <string>
#include <string_view>

#include "analytics/entry_points.h"

namespace tocata::analytics {

inline constexpr std::u16string_view kAppKey = u"MA-3141-A0B1C2D3E4F5";
inline constexpr std::u16string_view kAppVersion = u"1.0.8";

// False when usage reports are off: not a "qx" build, TOCATA_NO_ANALYTICS set to anything but
// "" or "0", or the deployment's "analytics" false.
bool enabled();

// Opens the session: the channel, or "official" when it is empty.
void launch(std::u16string_view channel);
void exit();
// Records an event without category, label or attributes.
void track(std::string_view eventId);
// Records an event for the interface scripts: no category or label, pairs in key order, pairs
// with an empty key left out.
void trackEx(std::u16string_view eventId, const std::map<std::u16string, std::u16string>& attributes);

// The SDK functions the door calls. Tests swap them to observe the calls (the SDK has no
// other way to tell what it was given); production uses the real entry points.
struct EntryPoints {
  decltype(&AppLaunch) launch = &AppLaunch;
  decltype(&AppExit) exit = &AppExit;
  decltype(&AppTrack) track = &AppTrack;
  decltype(&AppTrackEx) trackEx = &AppTrackEx;
};
void setEntryPoints(const EntryPoints& entryPoints);

}  // namespace tocata::analytics
