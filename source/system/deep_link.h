#pragma once
// The deep link that tells the platform which game to open.
#include <string>
#include <string_view>

namespace tocata::system {

// "q9" when isQ9Map, else by map id: "190139"/"80002000" "dota", "80000000" "csgame",
// "80004000" "sc", "80005000" "emu", "80006000" "ra", anything else "war3rpg".
std::string gameType(std::u16string_view mapId, bool isQ9Map);

// Empty for an empty map id. Outside "qx": "--customgame=" + mapId. In "qx":
// "arenaplay://indiegame?" + Base64("gameid=" + mapId) for an independent game, else
// "arenaplay://viewmap?" + Base64("gametype=" + type + "&download=1&mapid=" + mapId); the
// query is encoded in the locale's character set before Base64 (standard alphabet, padded).
std::u16string deepLink(std::u16string_view mapId, bool isQ9Map, bool isIndependent);

}  // namespace tocata::system
