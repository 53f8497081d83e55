// tocata-tool config [--flavour NAME] -- ARGS...
// Runs the map request and the configuration load exactly as the window does at start-up and
// when a folder is chosen, and prints what the controller then holds.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "app/install_man.h"
#include "platform/text.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

// controllerForInstallerArguments builds the controller from --flavour and the installer arguments
// after "--", and any failure code is returned unchanged. queryMapInfo runs before
// loadReleaseConfig, in the window's order. The load's result is dropped, so an invalid
// configuration still exits with kExitOk and shows up only as "valid": false.
int runConfig(const std::vector<std::string>& input) {
  std::unique_ptr<app::InstallMan> controller;
  if (int rc = controllerForInstallerArguments("config", input, controller)) return rc;
  app::InstallMan& man = *controller;
  man.queryMapInfo();
  (void)man.loadReleaseConfig();

  nlohmann::ordered_json out;
  const app::MapDetails map = man.mapDetails();
  out["mapId"] = platform::utf16ToUtf8(map.mapId);
  out["downloadName"] = platform::utf16ToUtf8(map.downloadName);
  out["mapImageUrl"] = platform::utf16ToUtf8(map.mapImageUrl);
  out["mapIconUrl"] = platform::utf16ToUtf8(map.mapIconUrl);
  out["gameEngineVersion"] = platform::utf16ToUtf8(map.gameEngineVersion);
  out["isQ9Map"] = map.isQ9Map;
  out["isIndependent"] = map.isIndependent;
  out["platformVersion"] = man.platformVersion();
  out["valid"] = man.isConfigValid();
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  // One object per release file, in the controller's order. Only localPath is converted from
  // UTF-16; the other fields are written as they are.
  for (const app::ReleaseFile& f : man.releaseFiles()) {
    nlohmann::ordered_json file;
    file["name"] = f.name;
    file["kind"] = f.kind;
    file["complete"] = f.complete;
    file["size"] = f.size;
    file["localPath"] = platform::utf16ToUtf8(f.localPath);
    file["url"] = f.url;
    file["md5"] = f.md5;
    file["bigVersion"] = f.bigVersion;
    file["selected"] = f.selected;
    file["mandatory"] = f.mandatory;
    file["configIndex"] = f.configIndex;
    files.push_back(std::move(file));
  }
  out["releaseFiles"] = std::move(files);
  // Invalid UTF-8 in any field is replaced rather than making dump throw.
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return app::kExitOk;
}

const RegisterCommand registration{{"config", "config [--flavour NAME] -- ARGS...", &runConfig}};

}  // namespace
}  // namespace tocata::tool
