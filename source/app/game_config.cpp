// The game configuration: which game package goes with the platform.
#include <charconv>

#include "app/remote_config.h"
#include "core/json_read.h"

namespace tocata::app {

namespace json_read = core::json_read;
namespace {

struct Entry {
  std::string gameUrl, md5, bigVersion;
  std::uint64_t size = 0;
};

// Reads the members in order and stops at the first one missing or mistyped; true when all
// four were read.
bool readEntry(const nlohmann::json& object, Entry& entry) {
  return json_read::isRead(json_read::text(object, "game_url", entry.gameUrl)) &&
         json_read::isRead(json_read::text(object, "md5", entry.md5)) &&
         json_read::isRead(json_read::text(object, "big_version", entry.bigVersion)) &&
         json_read::isRead(json_read::size(object, "size", entry.size));
}

// An entry with an address must name a file and give its MD5 as 32 hexadecimal digits; one
// without an address names nothing to download.
bool wellFormed(const Entry& entry) {
  return entry.gameUrl.empty() || (releaseAddressNamesAFile(entry.gameUrl) && isMd5Text(entry.md5));
}

// The leading decimal number of a version text ("10.0" -> 10.0); 0 when there is none. Not
// locale-dependent.
double versionNumber(const std::string& text) {
  double value = 0;
  const char* begin = text.data();
  while (begin != text.data() + text.size() && (*begin == ' ' || *begin == '\t')) ++begin;
  if (begin != text.data() + text.size() && *begin == '+') ++begin;
  if (std::from_chars(begin, text.data() + text.size(), value).ec != std::errc()) return 0;
  return value;
}

GameConfigRead readGameConfigUnguarded(std::string_view text, const std::string& wantedVersion,
                                       std::uint8_t configIndex, bool preselect) {
  GameConfigRead result;
  const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) {
    result.malformed = true;
    return result;
  }
  Entry chosen;
  (void)readEntry(doc, chosen);  // flat shape: whatever was read before a gap is kept
  if (!wellFormed(chosen)) {
    result.malformed = true;
    return result;
  }
  if (chosen.gameUrl.empty()) {
    // Versioned shape: every value must be a complete entry. JSON objects iterate in key byte order.
    if (!doc.is_object()) {
      result.malformed = true;
      return result;
    }
    std::vector<Entry> entries;
    for (const auto& [key, value] : doc.items()) {
      Entry entry;
      if (!readEntry(value, entry) || !wellFormed(entry)) {
        result.malformed = true;
        return result;
      }
      entries.push_back(std::move(entry));
    }
    const Entry* pick = nullptr;
    for (const Entry& entry : entries) {
      if (!wantedVersion.empty()) {
        if (entry.bigVersion == wantedVersion) {
          pick = &entry;
          break;
        }
      } else if (pick && !pick->bigVersion.empty()) {
        if (versionNumber(entry.bigVersion) > versionNumber(pick->bigVersion)) pick = &entry;
      } else {
        pick = &entry;
      }
    }
    if (!pick || pick->gameUrl.empty()) return result;
    chosen = *pick;
  }
  ReleaseFile file;
  file.name = releaseFileName(chosen.gameUrl);
  file.kind = ReleaseFile::kGamePackage;
  file.url = chosen.gameUrl;
  file.md5 = chosen.md5;
  file.size = chosen.size;
  file.bigVersion = chosen.bigVersion;
  file.configIndex = configIndex;
  file.selected = preselect;
  file.mandatory = false;
  result.file = std::move(file);
  return result;
}

}  // namespace

GameConfigRead readGameConfig(std::string_view text, const std::string& wantedVersion, std::uint8_t configIndex,
                              bool preselect) {
  try {
    return readGameConfigUnguarded(text, wantedVersion, configIndex, preselect);
  } catch (const nlohmann::json::exception&) {
    GameConfigRead malformed;  // every member is checked before use; this only guards the library itself
    malformed.malformed = true;
    return malformed;
  }
}

}  // namespace tocata::app
