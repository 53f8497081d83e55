#include "core/environment_table.h"

#include <gtest/gtest.h>

using namespace tocata::core;

// The rows are checked against addresses written out by hand with the embedded deployment
// defaults (the tests run with no deployment file), not against a second copy of the table.
TEST(EnvironmentTable, EachEnvironmentTalksToItsOwnServiceHosts) {
  const EnvironmentRow expected[] = {
      // "qx": the platform document is a JSON file on the release CDN, the game list comes from
      // the second update host, and the map column is the message service's background lookup.
      {"qx", "https://cdn-release.tocata.example/4/pf/ver/latest_platform_installer.json",
       "https://update2.tocata.example/pl/up1_patchlist_prodkx7",
       "https://message.tocata.example/message/v1/installer/background?mapId=", ""},
      // "prod": the only environment with an alternate game configuration.
      {"prod", "https://update.tocata.example/pl/platform_latest_installer_prod.txt",
       "https://update.tocata.example/pl/up1_patchlist_prod",
       "https://map-q9.tocata.example/api/qxms/map/search_by_file_name?fileName=",
       "https://update.tocata.example/pl/up1_patchlist_prod_bao"},
      // "prodna": every address on the overseas hosts.
      {"prodna", "https://release.global.tocata.example/pl/platform_latest_installer_upna_prod.txt",
       "https://update.global.tocata.example/pl/up1_patchlist_prodna",
       "https://map.global.tocata.example/api/qxms/map/search_by_file_name?fileName=", ""},
      // "edu": the platform document and map service on the education hosts, the game list on
      // the main update host.
      {"edu", "https://edu-update.tocata.example/pl/platform_latest_installer_edu.txt",
       "https://update.tocata.example/pl/up1_patchlist_edu",
       "https://map-edu.tocata.example/api/qxms/map/search_by_file_name?fileName=", ""},
      // "uat": a test environment without a map service.
      {"uat", "https://update.tocata.example/pl/platform_latest_installer_uat.txt",
       "https://update.tocata.example/pl/up1_patchlist_uat", "", ""},
      // "q9uat": the uat game list with the test map service.
      {"q9uat", "https://update.tocata.example/pl/platform_latest_installer_q9uat.txt",
       "https://update.tocata.example/pl/up1_patchlist_uat",
       "https://map-test.tocata.example/api/qxms/map/search_by_file_name?fileName=", ""},
      // "map": the "match" platform document and the game list without a suffix.
      {"map", "https://update.tocata.example/pl/platform_latest_installer_match.txt",
       "https://update.tocata.example/pl/up1_patchlist",
       "https://map.tocata.example/api/qxms/map/search_by_file_name?fileName=", ""},
      // "prodnauat": the overseas hosts with the overseas test map service.
      {"prodnauat", "https://release.global.tocata.example/pl/platform_latest_installer_upna_uat.txt",
       "https://update.global.tocata.example/pl/up1_patchlist_uatna",
       "https://map-test.global.tocata.example/api/qxms/map/search_by_file_name?fileName=", ""},
      // "q9" and "q9na": a game list only; the platform document comes from the launch options.
      {"q9", "", "https://update2.tocata.example/pl/up1_patchlist_prodkx7", "", ""},
      {"q9na", "", "https://patch.global.tocata.example/pl/up1_patchlist_tocata", "", ""},
  };
  for (const auto& row : expected) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(lookupEnvironment(row.key), row);
  }
}

TEST(EnvironmentTable, HoldsTheTenEnvironmentsOnceEachWithHttpsAddresses) {
  const std::vector<std::string> keys = {"uat", "q9uat", "map", "prodna", "prodnauat",
                                         "prod", "edu", "qx", "q9", "q9na"};
  std::vector<std::string> actual;
  for (const auto& row : environmentTable()) {
    actual.push_back(row.key);
    for (const std::string* address : {&row.platformDocument, &row.gameConfig, &row.mapService,
                                       &row.alternateGameConfig}) {
      if (!address->empty()) {
        EXPECT_EQ(address->rfind("https://", 0), 0u) << row.key << ": " << *address;
      }
    }
    if (row.key != "prod") {
      EXPECT_EQ(row.alternateGameConfig, "") << row.key;
    }
  }
  EXPECT_EQ(actual, keys);
}

TEST(EnvironmentTable, AnUnknownKeyGivesNoAddressesAndLetterCaseCounts) {
  for (const char* key : {"nowhere", "", "QX", "Prod", "prod "}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(lookupEnvironment(key), EnvironmentRow{});
  }
  EXPECT_EQ(lookupEnvironment("prod").key, "prod");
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
