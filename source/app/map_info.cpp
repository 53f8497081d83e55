// The map service's answer: the game or map the installer was started for.
#include "app/remote_config.h"

#include <nlohmann/json.hpp>

#include "system/game_shortcuts.h"

namespace tocata::app {
namespace {

using Json = nlohmann::json;

const Json* at(const Json& doc, const char* pointer) {
  const Json::json_pointer p(pointer);
  return doc.contains(p) ? &doc.at(p) : nullptr;
}

bool text(const Json& doc, const char* pointer, std::string& out) {
  const Json* value = at(doc, pointer);
  if (!value || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool flag(const Json& doc, const char* pointer) {
  const Json* value = at(doc, pointer);
  return value && value->is_boolean() && value->get<bool>();
}

MapAnswer readMapAnswerUnguarded(std::string_view body, bool searchByName) {
  MapAnswer answer;
  const Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_structured()) return answer;
  if (searchByName) {
    // The identifier later names the game's icon file: anything but a plain name (or none) makes
    // the answer malformed.
    answer.accepted = text(doc, "/data/gamePlayId", answer.identifier) &&
                      (answer.identifier.empty() || system::isPlainName(answer.identifier)) &&
                      text(doc, "/data/downloadName", answer.name) && text(doc, "/data/gameIcon", answer.icon) &&
                      text(doc, "/data/logo", answer.image);
    return answer;
  }
  const Json* status = at(doc, "/status");
  if (!status || !status->is_number_integer()) return answer;
  if (!status->is_number_unsigned() || status->get<std::uint64_t>() != 200) {
    answer.accepted = true;  // a well-formed refusal: the name stays empty
    return answer;
  }
  const Json* engine = at(doc, "/data/gameEngineVersion");
  if (!engine) return answer;
  if (engine->is_string()) answer.gameEngineVersion = engine->get<std::string>();
  const Json* mapId = at(doc, "/data/mapId");
  if (!mapId || !mapId->is_number_integer()) return answer;
  answer.identifier = mapId->is_number_unsigned() ? std::to_string(mapId->get<std::uint64_t>())
                                                  : std::to_string(mapId->get<std::int64_t>());
  if (!text(doc, "/data/mapName", answer.name) || !text(doc, "/data/logo", answer.icon) ||
      !text(doc, "/data/imageUrl", answer.image)) {
    return answer;
  }
  answer.q9Map = flag(doc, "/data/q9Map");
  answer.independent = flag(doc, "/data/independent");
  answer.accepted = true;
  return answer;
}

}  // namespace

MapAnswer readMapAnswer(std::string_view body, bool searchByName) {
  try {
    return readMapAnswerUnguarded(body, searchByName);
  } catch (const nlohmann::json::exception&) {
    return MapAnswer{};  // every member is checked before use; this only guards the library itself
  }
}

}  // namespace tocata::app
