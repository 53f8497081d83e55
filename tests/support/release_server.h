#pragma once
// The local mirror's release with its two files (the platform's setup program, the game
// package) served by a scriptable test server (tools/testserver) that uses the mirror's
// certificate, so everything pointed at the mirror trusts it: a test scripts how the files are
// answered (faults, stalls, refusals) while the documents and services stay the mirror's.
// Also: an installer beside the helpers of a chosen set of download engines, and the private
// places one run writes its launchers to.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_server.h"

namespace tocata::test {

class ReleaseServer {
 public:
  explicit ReleaseServer(MirrorServer::Options options = {});

  const MirrorServer& mirror() const { return mirror_; }
  TestServer& server() { return server_; }
  std::string setupName() const { return mirror_.info()["setupName"]; }
  std::string gameName() const { return mirror_.info()["gameName"]; }

  // Both files answered with `route`'s members added (with "faults", each file gets a seed of
  // its own). Counters and the request log start again.
  void serve(const nlohmann::json& route);
  // GET requests that reached the server for one file (from one client, by its User-Agent, when given).
  int fileRequests(const std::string& name, const std::string& client = {});

 private:
  MirrorServer mirror_;
  TestServer server_;
};

// An unattended install picks its engines by the helpers beside the program: the external
// program first, the SDK once it gave up, else the segmented downloader.
enum class Engines { segmented, external, externalAndSdk };

// `folder` with the installer (a hard link, or a copy where links cannot be made) and the
// chosen helpers; returns the installer's path there.
std::filesystem::path installerWithEngines(const std::filesystem::path& folder, Engines engines);

// Environment entries that give one run launcher places of its own below `home`.
std::vector<std::string> privateDesktop(const std::filesystem::path& home);

// A route member that makes the server refuse the external program (403 to its User-Agent), so
// an install with Engines::externalAndSdk hands its files to the SDK.
inline nlohmann::json onlyTheSdk() { return {{"require_headers", {{"User-Agent", "HalyardOrbit/1.0"}}}}; }

}  // namespace tocata::test
