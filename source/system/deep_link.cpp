#include "system/deep_link.h"

#include "core/base64.h"
#include "core/flavour.h"
#include "platform/text.h"

namespace tocata::system {

std::string gameType(std::u16string_view mapId, bool isQ9Map) {
  if (isQ9Map) return "q9";
  if (mapId == u"190139" || mapId == u"80002000") return "dota";
  if (mapId == u"80000000") return "csgame";
  if (mapId == u"80004000") return "sc";
  if (mapId == u"80005000") return "emu";
  if (mapId == u"80006000") return "ra";
  return "war3rpg";
}

std::u16string deepLink(std::u16string_view mapId, bool isQ9Map, bool isIndependent) {
  if (mapId.empty()) return {};
  // Checked before isIndependent, so outside "qx" neither flag changes the result.
  if (!core::isQx()) return u"--customgame=" + std::u16string(mapId);
  if (isIndependent) {
    std::u16string query = u"gameid=" + std::u16string(mapId);
    // The query goes from UTF-16 to locale bytes, then through Base64, then back to UTF-16; Base64
    // output is ASCII, so the last step changes no character.
    return u"arenaplay://indiegame?" + platform::utf8ToUtf16(core::base64Encode(platform::utf16ToLocale(query)));
  }
  std::u16string query = u"gametype=" + platform::utf8ToUtf16(gameType(mapId, isQ9Map)) +
                         u"&download=1&mapid=" + std::u16string(mapId);
  return u"arenaplay://viewmap?" + platform::utf8ToUtf16(core::base64Encode(platform::utf16ToLocale(query)));
}

}  // namespace tocata::system
