// InstallMan's side of the remote configuration: fetching the documents and keeping what they
// say in the controller's fields.
#include "analytics/installer_analytics.h"
#include "app/install_man.h"
#include "app/remote_config.h"
#include "core/flavour.h"
#include "core/messages.h"
#include "net/http_get_text.h"
#include "net/url_text.h"
#include "platform/text.h"

namespace tocata::app {
namespace {

// How a release document's request went, for --verbose: its size, or why it did not come and
// whether the built-in copy stands in.
void sayDocumentFetched(const std::string& what, const std::string& address, const std::string& text,
                        bool builtInStandsIn) {
  // Any non-empty text counts as fetched. Only an empty answer looks for a cause in the last fetch
  // report.
  if (!text.empty()) {
    core::sayDetail("read the " + what + " from " + address + " (" + std::to_string(text.size()) + " bytes)");
    return;
  }
  const std::string cause = net::describeFetchReport(net::lastFetchReport());
  core::sayDetail("the " + what + " did not come from " + address + (cause.empty() ? std::string() : " (" + cause + ")") +
                  (builtInStandsIn ? "; the built-in copy stands in" : ""));
}

}  // namespace

// Forwards to net::httpGetText. Callers read how the fetch went through net::lastFetchReport right
// afterwards.
std::string InstallMan::httpGetText(const std::string& url, const net::HttpHeaderMap& headers, bool noFallback) {
  return net::httpGetText(url, headers, noFallback);
}

net::HttpDnsResolution InstallMan::resolveByHttpDns(const std::string& url) { return net::resolveByHttpDns(url); }

// Keeps only the first problem that has a description. Later problems are ignored until
// loadReleaseConfig clears the record.
void InstallMan::noteDocumentProblem() {
  const net::FetchReport& report = net::lastFetchReport();
  if (net::describeFetchReport(report).empty()) return;
  platform::MutexLock lock(mapMutex_);
  if (net::describeFetchReport(documentProblem_).empty()) documentProblem_ = report;
}

std::string InstallMan::mapLookupProblem() const {
  platform::MutexLock lock(mapMutex_);
  return mapProblem_;
}

net::FetchReport InstallMan::documentProblem() const {
  platform::MutexLock lock(mapMutex_);
  return documentProblem_;
}

net::FetchReport InstallMan::releaseDocumentProblem() const {
  platform::MutexLock lock(mapMutex_);
  return releaseDocumentProblem_;
}

void InstallMan::parsePlatformRelease(const std::string& text) {
  PlatformReleaseRead read = readPlatformRelease(text);
  // The version is stored even when the file entry could not be read.
  if (read.version) {
    platform::MutexLock lock(mapMutex_);
    platformVersion_ = *read.version;
  }
  if (read.file) catalogue_.addPlatformProgram(std::move(*read.file));
}

void InstallMan::loadGameConfig(std::uint8_t configIndex) {
  // An empty address means this configuration is not used, and nothing is added.
  const std::string address = getConfigUrl(false, configIndex == 1);
  if (address.empty()) return;
  std::string text = httpGetText(withCacheBuster(address));
  // Has to come right after the fetch, because it reads the last fetch report.
  noteDocumentProblem();
  sayDocumentFetched(configIndex == 0 ? "game configuration" : "alternate game configuration", address, text,
                     configIndex == 0);
  // Only the main configuration falls back to the built-in copy. Empty alternate text goes to the
  // reader as it is.
  if (configIndex == 0 && text.empty()) text = builtInGameConfig();
  // Outside Q9 builds, this is the engine version from the map details. It is empty unless a map
  // answer set it, and empty asks readGameConfig for the highest big_version.
  const std::string wanted = core::isQ9() ? std::string("1.0") : platform::utf16ToUtf8(mapDetails().gameEngineVersion);
  // In "qx" builds the package comes unselected.
  GameConfigRead read = readGameConfig(text, wanted, configIndex, !core::isQx());
  if (read.malformed) {
    analytics::track("get_message_api_failed");
    return;
  }
  if (read.file) catalogue_.addGamePackage(std::move(*read.file));
}

std::uint64_t InstallMan::loadReleaseConfig() {
  // The documents are read only while the catalogue is empty. Later calls skip straight to
  // preparing downloads, so entries are not added twice.
  if (catalogue_.empty()) {
    {
      platform::MutexLock lock(mapMutex_);
      // Cleared so that this round's first problem can be recorded.
      documentProblem_ = {};
      releaseDocumentProblem_ = {};
    }
    const std::string address = getConfigUrl(true, false);
    if (!address.empty()) {
      std::string text = httpGetText(withCacheBuster(address));
      noteDocumentProblem();
      {
        const net::FetchReport& report = net::lastFetchReport();
        platform::MutexLock lock(mapMutex_);
        // Holds the platform document's own fetch outcome, or an empty report when that outcome
        // has no description.
        releaseDocumentProblem_ = net::describeFetchReport(report).empty() ? net::FetchReport{} : report;
      }
      sayDocumentFetched("platform release document", address, text, true);
      if (text.empty()) text = builtInPlatformRelease();
      parsePlatformRelease(text);
    }
    // Loaded main first, then alternate. Because packages are inserted at the front, the
    // alternate's package ends up first.
    loadGameConfig(0);
    loadGameConfig(1);
  }
  prepareDownloads({});
  const std::uint64_t selected = catalogue_.selectedBytes();
  // The downloads land beside the installation, then the installation itself takes as much.
  return addBytes(selected, totalBytes());
}

bool InstallMan::isConfigValid() {
  std::size_t addresses = 0;
  // Counts the configured addresses: the platform document, then the main and alternate game
  // configurations. isComplete then requires exactly that many files.
  for (auto [platformDocument, alternate] : {std::pair{true, false}, std::pair{false, false}, std::pair{false, true}}) {
    if (!getConfigUrl(platformDocument, alternate).empty()) ++addresses;
  }
  const bool valid = catalogue_.isComplete(addresses);
  if (!valid) analytics::track("invalid_config");
  return valid;
}

void InstallMan::queryMapInfo() {
  (void)getConfigUrl(true, false);  // parses the launch options on first use
  // A rejected command line makes no request at all.
  if (launchOptionsError()) return;
  const MapDetails known = mapDetails();
  // A lookup runs in "qx" builds, or when a download name or map id is known.
  if (core::isQx() || !known.downloadName.empty() || !known.mapId.empty()) {
    std::string service = lookupEnvironment(environmentKey_).mapService;
    // An api given in the launch options replaces the environment's map service.
    if (auto options = launchOptions(); options && options->api) service = *options->api;
    // An empty id or "q9" is looked up as "0".
    const std::u16string identifier =
        !known.mapId.empty() && known.mapId != u"q9" ? known.mapId : std::u16string(u"0");
    // A download name takes precedence over the map id.
    const bool searchByName = !known.downloadName.empty();
    const std::u16string query = searchByName ? known.downloadName : identifier;
    // The request runs without the lock: it may take seconds.
    const std::string text = httpGetText(service + net::escapeQueryValue(platform::utf16ToUtf8(query)));
    const std::string cause = net::describeFetchReport(net::lastFetchReport());
    MapAnswer answer;
    if (!text.empty()) answer = readMapAnswer(text, searchByName);
    platform::MutexLock lock(mapMutex_);
    mapProblem_.clear();
    // A problem is recorded only when a specific game was asked for, so a failed lookup of "0"
    // stays silent.
    const bool named = !known.downloadName.empty() || (!known.mapId.empty() && known.mapId != u"q9");
    if (named && !(answer.accepted && !answer.name.empty())) {
      mapProblem_ = "the map service did not find the game \"" + platform::utf16ToUtf8(query) + "\" (" +
                    (cause.empty() ? std::string("no such game in its answer") : cause) + ")";
    }
    // The engine version is kept even when the answer as a whole was not accepted.
    if (answer.gameEngineVersion) map_.gameEngineVersion = platform::utf8ToUtf16(*answer.gameEngineVersion);
    if (answer.accepted && !answer.name.empty()) {
      map_.downloadName = platform::utf8ToUtf16(answer.name);
      map_.mapImageUrl = platform::utf8ToUtf16(answer.image);
      map_.mapIconUrl = platform::utf8ToUtf16(answer.icon);
      map_.mapId = platform::utf8ToUtf16(answer.identifier);
      map_.isQ9Map = answer.q9Map;
      map_.isIndependent = answer.independent;
    } else {
      // On a failed answer the id and name are cleared, so unconfirmed values are not used later.
      map_.mapId.clear();
      map_.downloadName.clear();
    }
  }
  // In "qx" builds the game is never preselected: the user chooses it.
  if (core::isQx()) catalogue_.setGameSelected(false);
}

MapDetails InstallMan::mapDetails() const {
  platform::MutexLock lock(mapMutex_);
  return map_;
}

void InstallMan::setMapDetails(MapDetails details) {
  platform::MutexLock lock(mapMutex_);
  map_ = std::move(details);
}

std::string InstallMan::platformVersion() const {
  platform::MutexLock lock(mapMutex_);
  return platformVersion_;
}

}  // namespace tocata::app
