#include "core/environment_table.h"

#include <gtest/gtest.h>

#include "core/deployment.h"

using namespace tocata::core;

TEST(EnvironmentTable, HoldsTheTenRowsInOrder) {
  const DeploymentSettings d = deploymentSettings();
  const std::string search = "/api/qxms/map/search_by_file_name?fileName=";
  const std::vector<EnvironmentRow> expected = {
      {"uat", d.updateHost + "/pl/platform_latest_installer_uat.txt", d.updateHost + "/pl/up1_patchlist_uat", "", ""},
      {"q9uat", d.updateHost + "/pl/platform_latest_installer_q9uat.txt", d.updateHost + "/pl/up1_patchlist_uat",
       d.testMapHost + search, ""},
      {"map", d.updateHost + "/pl/platform_latest_installer_match.txt", d.updateHost + "/pl/up1_patchlist",
       d.mapHost + search, ""},
      {"prodna", d.overseasReleaseHost + "/pl/platform_latest_installer_upna_prod.txt",
       d.overseasUpdateHost + "/pl/up1_patchlist_prodna", d.overseasMapHost + search, ""},
      {"prodnauat", d.overseasReleaseHost + "/pl/platform_latest_installer_upna_uat.txt",
       d.overseasUpdateHost + "/pl/up1_patchlist_uatna", d.overseasTestMapHost + search, ""},
      {"prod", d.updateHost + "/pl/platform_latest_installer_prod.txt", d.updateHost + "/pl/up1_patchlist_prod",
       d.q9MapHost + search, d.updateHost + "/pl/up1_patchlist_prod_bao"},
      {"edu", d.educationUpdateHost + "/pl/platform_latest_installer_edu.txt", d.updateHost + "/pl/up1_patchlist_edu",
       d.educationMapHost + search, ""},
      {"qx", d.releaseFileHost + "/4/pf/ver/latest_platform_installer.json",
       d.secondUpdateHost + "/pl/up1_patchlist_prodkx7", d.messageServiceHost + "/message/v1/installer/background?mapId=",
       ""},
      {"q9", "", d.secondUpdateHost + "/pl/up1_patchlist_prodkx7", "", ""},
      {"q9na", "", d.overseasPatchHost + "/pl/up1_patchlist_tocata", "", ""},
  };
  EXPECT_EQ(environmentTable(), expected);
  // Spot-check one address against the embedded defaults, so a broken join shows.
  EXPECT_EQ(lookupEnvironment("qx").platformDocument,
            "https://cdn-release.tocata.example/4/pf/ver/latest_platform_installer.json");
}

TEST(EnvironmentTable, LookupComparesKeysExactly) {
  EXPECT_EQ(lookupEnvironment("prod").key, "prod");
  EXPECT_EQ(lookupEnvironment("QX"), EnvironmentRow{});
  EXPECT_EQ(lookupEnvironment("nowhere"), EnvironmentRow{});
}

TEST(ConfigUrl, OptionsOnlyChangeThePlatformDocument) {
  const EnvironmentRow prod = lookupEnvironment("prod");
  struct Case {
    LaunchOptions options;
    std::string platform;
  };
  const Case cases[] = {
      {{}, prod.platformDocument},
      {{.json = "A"}, "A"},
      {{.cfg = "B"}, "B"},
      {{.cfg = "B", .json = "A"}, "A"},
      {{.cfg = "B", .json = ""}, prod.platformDocument},  // an empty json hides cfg
      {{.cfg = ""}, prod.platformDocument},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configUrl(c.options, "prod", true, false), c.platform);
    EXPECT_EQ(configUrl(c.options, "prod", true, true), c.platform);  // alternate ignored
    EXPECT_EQ(configUrl(c.options, "prod", false, false), prod.gameConfig);
    EXPECT_EQ(configUrl(c.options, "prod", false, true), prod.alternateGameConfig);
  }
  EXPECT_EQ(configUrl({.json = "A"}, "unknown", false, false), "");
  EXPECT_EQ(configUrl({}, "unknown", true, false), "");
}
