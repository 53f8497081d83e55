// The documents the installer falls back on when a configuration fetch gives nothing.
#include <chrono>
#include <nlohmann/json.hpp>

#include "app/remote_config.h"
#include "core/deployment.h"

namespace tocata::app {

// The fallback release document: the host comes from the deployment settings, the rest is fixed,
// and dump() gives compact JSON with no added whitespace.
std::string builtInPlatformRelease() {
  const core::DeploymentSettings d = core::deploymentSettings();
  nlohmann::json doc;  // members sort by name: md5, platform, size, version
  doc["version"] = "2.5.70.37468";
  doc["platform"] = d.releaseFileHost + "/4/pf/files/arenaplay-2.5.70.37468.exe";
  doc["md5"] = "af7b1071114ce6cc5f0d79ad2423261f";
  // The u suffix stores the size as an unsigned JSON number.
  doc["size"] = 468145592u;
  return doc.dump();
}

// Two entries keyed by big version; each names the same package twice, game_url on a package host
// and game_url_nos on a release file host.
std::string builtInGameConfig() {
  const core::DeploymentSettings d = core::deploymentSettings();
  nlohmann::json doc;
  doc["1.0"] = {{"big_version", "1.0"},
                {"game_url", d.gamePackageHostA + "/game_prodkx7_release_1.2.57.668304.zip"},
                {"game_url_nos", d.releaseFileHost + "/editor/game_package/game_prodkx7_release_1.2.57.668304.zip"},
                {"md5", "e788374ddd7e9c0c2ee5783e0b317da3"},
                {"size", 3954415040u}};
  doc["2.0"] = {{"big_version", "2.0"},
                {"game_url", d.gamePackageHostB + "/game_prodkx7_release_2.5.20.754391.zip"},
                {"game_url_nos", d.secondReleaseFileHost + "/editor/game_package/game_prodkx7_release_2.5.20.754391.zip"},
                {"md5", "f1071834739a2ace9fafbd4134ba6441"},
                {"size", 885384829u}};
  return doc.dump();
}

// Appends the seconds as a query, e.g. "f.json" with 42 gives "f.json?42".
std::string withCacheBuster(const std::string& url, std::int64_t secondsSinceEpoch) {
  return url + "?" + std::to_string(secondsSinceEpoch);
}

// Uses the wall clock in whole seconds, so URLs built in different seconds differ.
std::string withCacheBuster(const std::string& url) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return withCacheBuster(url, static_cast<std::int64_t>(now.count()));
}

}  // namespace tocata::app
