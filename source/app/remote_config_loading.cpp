// InstallMan's side of the remote configuration: fetching the documents and keeping what they
// say in the controller's fields.
#include "analytics/installer_analytics.h"
#include "app/install_man.h"
#include "app/remote_config.h"
#include "core/flavour.h"
#include "net/http_get_text.h"
#include "net/url_text.h"
#include "platform/text.h"

namespace tocata::app {

std::string InstallMan::httpGetText(const std::string& url, const net::HttpHeaderMap& headers, bool noFallback) {
  return net::httpGetText(url, headers, noFallback);
}

net::HttpDnsResolution InstallMan::resolveByHttpDns(const std::string& url) { return net::resolveByHttpDns(url); }

void InstallMan::parsePlatformRelease(const std::string& text) {
  PlatformReleaseRead read = readPlatformRelease(text);
  if (read.version) platformVersion = *read.version;
  if (read.file) releaseFiles.push_back(std::move(*read.file));
}

void InstallMan::loadGameConfig(std::uint8_t configIndex) {
  const std::string address = getConfigUrl(false, configIndex == 1);
  if (address.empty()) return;
  std::string text = httpGetText(withCacheBuster(address));
  if (configIndex == 0 && text.empty()) text = builtInGameConfig();
  const std::string wanted = core::isQ9() ? std::string("1.0") : platform::utf16ToUtf8(gameEngineVersion);
  GameConfigRead read = readGameConfig(text, wanted, configIndex, !core::isQx());
  if (read.malformed) {
    analytics::track("get_message_api_failed");
    return;
  }
  if (read.file) releaseFiles.insert(releaseFiles.begin(), std::move(*read.file));
}

std::uint64_t InstallMan::loadReleaseConfig() {
  if (releaseFiles.empty()) {
    const std::string address = getConfigUrl(true, false);
    if (!address.empty()) {
      std::string text = httpGetText(withCacheBuster(address));
      if (text.empty()) text = builtInPlatformRelease();
      parsePlatformRelease(text);
    }
    loadGameConfig(0);
    loadGameConfig(1);
  }
  prepareDownloads({});
  std::uint64_t selected = 0;
  {
    std::lock_guard lock(releaseFilesLock);
    for (const ReleaseFile& file : releaseFiles) {
      if (file.selected) selected = addBytes(selected, file.size);
    }
  }
  // The downloads land beside the installation, then the installation itself takes as much.
  return addBytes(selected, totalBytes());
}

bool InstallMan::isConfigValid() {
  std::size_t addresses = 0;
  for (auto [platformDocument, alternate] : {std::pair{true, false}, std::pair{false, false}, std::pair{false, true}}) {
    if (!getConfigUrl(platformDocument, alternate).empty()) ++addresses;
  }
  bool valid = addresses == releaseFiles.size();
  for (const ReleaseFile& file : releaseFiles) valid = valid && !file.url.empty() && !file.md5.empty();
  if (!valid) analytics::track("invalid_config");
  return valid;
}

void InstallMan::queryMapInfo() {
  (void)getConfigUrl(true, false);  // parses the launch options on first use
  // A rejected command line makes no request at all.
  if (launchOptionsError()) return;
  if (core::isQx() || !downloadName.empty() || !mapId.empty()) {
    std::string service = lookupEnvironment(environmentKey).mapService;
    if (auto options = launchOptions(); options && options->api) service = *options->api;
    const std::u16string identifier = !mapId.empty() && mapId != u"q9" ? mapId : std::u16string(u"0");
    const bool searchByName = !downloadName.empty();
    const std::u16string query = searchByName ? downloadName : identifier;
    const std::string text = httpGetText(service + net::escapeQueryValue(platform::utf16ToUtf8(query)));
    MapAnswer answer;
    if (!text.empty()) answer = readMapAnswer(text, searchByName);
    if (answer.gameEngineVersion) gameEngineVersion = platform::utf8ToUtf16(*answer.gameEngineVersion);
    if (answer.accepted && !answer.name.empty()) {
      downloadName = platform::utf8ToUtf16(answer.name);
      mapImageUrl = platform::utf8ToUtf16(answer.image);
      mapIconUrl = platform::utf8ToUtf16(answer.icon);
      mapId = platform::utf8ToUtf16(answer.identifier);
      isQ9Map = answer.q9Map;
      isIndependent = answer.independent;
    } else {
      mapId.clear();
      downloadName.clear();
    }
  }
  // In "qx" builds the game is never preselected: the user chooses it.
  if (core::isQx()) {
    for (ReleaseFile& file : releaseFiles) {
      if (file.selected && !file.mandatory) file.selected = false;
    }
  }
}

}  // namespace tocata::app
