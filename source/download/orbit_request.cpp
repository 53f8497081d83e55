/*
 * Builds the JSON request text handed to the download SDK and parses the SDK's progress and event
 * notifications. The request is a flat object whose values are all strings, with the overseas and
 * project fields chosen by the build flavour. Parsing returns nothing for text that is not an
 * object or has a member of the wrong type, and leaves absent members at their defaults.
 * isOrbitMarker separates stage-marker event names from real completions or failures.
 */
#include "download/orbit_request.h"

#include <array>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/flavour.h"
#include "core/json_read.h"

namespace tocata::download {
namespace {

using Json = nlohmann::json;  // std::map objects: keys come out sorted

std::optional<Json> parseObject(const char* text) {
  if (text == nullptr) return std::nullopt;
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;  // also catches the "discarded" value of bad text
  return doc;
}

// An absent member keeps its default; one present with another type spoils the notice.
bool readString(const Json& doc, const char* key, std::string& out) {
  return core::json_read::text(doc, key, out) != core::json_read::Member::wrongType;
}

bool readNumber(const Json& doc, const char* key, double& out, bool booleanCounts) {
  return core::json_read::number(doc, key, out, booleanCounts) != core::json_read::Member::wrongType;
}

}  // namespace

std::string orbitDownloadRequestText(const OrbitDownloadRequest& request) {
  const bool overseas = core::isProdNa() || core::isProdNaUat();
  Json file = Json::object();
  file["filepath"] = request.filePath;
  file["first"] = "";
  file["last"] = "";
  file["md5"] = request.md5.empty() ? std::string("NotMD5") : request.md5;
  // The size is always sent as "0"; request.size only picks the thread count below.
  file["size"] = "0";
  file["targeturl"] = request.url;

  Json doc = Json::object();
  doc["callback_interval"] = "1500";
  doc["connect_timeout"] = "60000";
  doc["downfile"] = Json::array({file});
  doc["downloadid"] = std::to_string(request.downloadId);
  doc["isrenew"] = "false";
  doc["logopen"] = "true";
  doc["methodId"] = "download";
  doc["netlimit"] = "0";
  doc["oversea"] = overseas ? "1" : "0";
  doc["priority"] = "0";
  doc["priority_task"] = "false";
  doc["projectid"] = overseas ? "up1na" : core::isEdu() ? "up3" : "up1";
  doc["ramlimit"] = "33554432";
  doc["rammode"] = "false";
  doc["retry"] = "5";
  // Strictly more than 2^30 bytes gets "5" threads; exactly 2^30 or less gets "3".
  doc["threadnum"] = request.size > (std::uint64_t{1} << 30) ? "5" : "3";
  doc["type"] = "patch";
  doc["wifionly"] = "false";
  // Bytes that are not UTF-8 (a path in another encoding) become U+FFFD instead of failing.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<OrbitProgress> parseOrbitProgress(const char* text) {
  auto doc = parseObject(text);
  if (!doc) return std::nullopt;
  OrbitProgress out;
  // The first member of the wrong type ends the parse with nothing; only speed is read with
  // booleanCounts set.
  if (!readString(*doc, "downloadid", out.downloadId) || !readNumber(*doc, "progress", out.progress, false) ||
      !readNumber(*doc, "speed", out.speed, true)) {
    return std::nullopt;
  }
  return out;
}

std::optional<OrbitEvent> parseOrbitEvent(const char* text) {
  auto doc = parseObject(text);
  if (!doc) return std::nullopt;
  OrbitEvent out;
  // When code is absent, 11 stays, which is neither 0 nor -1, so the event counts as an error.
  double code = 11.0;
  if (!readString(*doc, "downloadid", out.downloadId) || !readString(*doc, "sessionid", out.sessionId) ||
      !readNumber(*doc, "code", code, false) || !readString(*doc, "filename", out.fileName) ||
      !readString(*doc, "filepath", out.filePath) || !readString(*doc, "error", out.error)) {
    return std::nullopt;
  }
  // Truncated toward zero; a value beyond int is a failure code all the same.
  const double truncated = std::trunc(code);
  // Clamped into int range before the cast: 3.9 becomes 3, -2.5 becomes -2, 1e12 becomes INT_MAX.
  out.code = truncated > INT_MAX ? INT_MAX : truncated < INT_MIN ? INT_MIN : static_cast<int>(truncated);
  return out;
}

bool isOrbitMarker(const std::string& fileName) {
  static const std::array<const char*, 7> markers{
      "__DOWNLOAD_START__",       "__DOWNLOAD_CONFIG__",        "__DOWNLOAD_END__",
      "__DOWNLOAD_LOCAL_CHECK__", "__DOWNLOAD_RETRY__",         "__DOWNLOAD_REQUEST_START__",
      "__DOWNLOAD_QUEUE_CLEAR__"};
  // Exact, case-sensitive comparison against each of the seven markers.
  for (const char* m : markers) {
    if (fileName == m) return true;
  }
  return false;
}

}  // namespace tocata::download
