/*
 * Builds the table of service addresses for each environment from the deployment settings, and
 * picks a configuration address from it. environmentTable builds the rows once. lookupEnvironment
 * scans them for a key. configUrl prefers a command-line address for the platform document and
 * otherwise takes the matching column of the row.
 */
#include "core/environment_table.h"

#include "core/deployment.h"

namespace tocata::core {
namespace {

// Each address is a host root from the settings joined to a fixed path. An empty text marks a
// service the environment lacks: "q9" and "q9na" have only a game configuration.
std::vector<EnvironmentRow> buildTable(const DeploymentSettings& d) {
  const std::string mapSearch = "/api/qxms/map/search_by_file_name?fileName=";
  return {
      {"uat", d.updateHost + "/pl/platform_latest_installer_uat.txt", d.updateHost + "/pl/up1_patchlist_uat", "", ""},
      {"q9uat", d.updateHost + "/pl/platform_latest_installer_q9uat.txt", d.updateHost + "/pl/up1_patchlist_uat",
       d.testMapHost + mapSearch, ""},
      {"map", d.updateHost + "/pl/platform_latest_installer_match.txt", d.updateHost + "/pl/up1_patchlist",
       d.mapHost + mapSearch, ""},
      {"prodna", d.overseasReleaseHost + "/pl/platform_latest_installer_upna_prod.txt",
       d.overseasUpdateHost + "/pl/up1_patchlist_prodna", d.overseasMapHost + mapSearch, ""},
      {"prodnauat", d.overseasReleaseHost + "/pl/platform_latest_installer_upna_uat.txt",
       d.overseasUpdateHost + "/pl/up1_patchlist_uatna", d.overseasTestMapHost + mapSearch, ""},
      {"prod", d.updateHost + "/pl/platform_latest_installer_prod.txt", d.updateHost + "/pl/up1_patchlist_prod",
       d.q9MapHost + mapSearch, d.updateHost + "/pl/up1_patchlist_prod_bao"},
      {"edu", d.educationUpdateHost + "/pl/platform_latest_installer_edu.txt", d.updateHost + "/pl/up1_patchlist_edu",
       d.educationMapHost + mapSearch, ""},
      {"qx", d.releaseFileHost + "/4/pf/ver/latest_platform_installer.json",
       d.secondUpdateHost + "/pl/up1_patchlist_prodkx7", d.messageServiceHost + "/message/v1/installer/background?mapId=",
       ""},
      {"q9", "", d.secondUpdateHost + "/pl/up1_patchlist_prodkx7", "", ""},
      {"q9na", "", d.overseasPatchHost + "/pl/up1_patchlist_tocata", "", ""},
  };
}

}  // namespace

// The function-local static is built on the first call only, so a later setDeploymentSettings
// leaves the table as it was.
const std::vector<EnvironmentRow>& environmentTable() {
  // Built once; the settings are loaded at start-up before the first lookup.
  static const std::vector<EnvironmentRow> table = buildTable(deploymentSettings());
  return table;
}

EnvironmentRow lookupEnvironment(std::string_view key) {
  for (const auto& row : environmentTable()) {
    if (row.key == key) return row;
  }
  // An unknown key, or one spelled in another letter case, gives a row of empty texts, so
  // configUrl then returns "".
  return {};
}

std::string configUrl(const LaunchOptions& options, std::string_view environmentKey, bool platformDocument,
                      bool alternate) {
  std::string result;
  // An option that is present but empty leaves `result` empty, so the row's address is used, as if
  // the option were absent.
  if (platformDocument) {
    if (options.json) {
      result = *options.json;
    } else if (options.cfg) {
      result = *options.cfg;
    }
  }
  if (result.empty()) {
    EnvironmentRow row = lookupEnvironment(environmentKey);
    // For "prod" with `alternate` set, this gives updateHost + "/pl/up1_patchlist_prod_bao"; for
    // "uat" the alternate column is empty.
    result = platformDocument ? row.platformDocument : alternate ? row.alternateGameConfig : row.gameConfig;
  }
  return result;
}

}  // namespace tocata::core
