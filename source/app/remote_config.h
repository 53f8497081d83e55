#pragma once
// Reading the remote configuration documents: the platform release document, the game
// configuration and the map service's answer. Pure functions of their text: they never throw,
// never touch the network, and report a malformed document as a value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/release_file.h"

namespace tocata::app {

// The documents used when a fetch yields no text; their hosts come from the deployment.
std::string builtInPlatformRelease();
std::string builtInGameConfig();

// `url` + "?" + the seconds since 1970, so no cache between here and the service answers.
std::string withCacheBuster(const std::string& url, std::int64_t secondsSinceEpoch);
std::string withCacheBuster(const std::string& url);

// {"version", "platform", "md5", "size"}, read in that order. What was read before a missing or
// mistyped member is kept: the version alone when a later member fails.
struct PlatformReleaseRead {
  std::optional<std::string> version;
  std::optional<ReleaseFile> file;  // only when every member was read and "platform" is non-empty
};
PlatformReleaseRead readPlatformRelease(std::string_view text);

// A game configuration, flat (one entry at the top level) or versioned (version key -> entry).
// wantedVersion empty means "the highest big_version"; otherwise the first entry (in key order)
// whose big_version equals it exactly.
struct GameConfigRead {
  bool malformed = false;           // not JSON, or neither shape
  std::optional<ReleaseFile> file;  // the chosen entry, when there is one with a game_url
};
GameConfigRead readGameConfig(std::string_view text, const std::string& wantedVersion, std::uint8_t configIndex,
                              bool preselect);

// The map service's answer. searchByName: the answer to a search by download name; otherwise
// the answer to a lookup by map identifier.
struct MapAnswer {
  bool accepted = false;  // every required member was there with its type
  std::optional<std::string> gameEngineVersion;  // set when read as text, even if a later member failed
  std::string identifier, name, icon, image;
  bool q9Map = false;
  bool independent = false;
};
MapAnswer readMapAnswer(std::string_view text, bool searchByName);

}  // namespace tocata::app
