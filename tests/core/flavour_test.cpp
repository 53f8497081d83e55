#include "core/flavour.h"
#include "core/environment_table.h"

#include <gtest/gtest.h>

#include <map>

#include "core/text_util.h"

using namespace tocata::core;

// The test process runs once per flavour; each run checks the predicates of its own flavour.
TEST(Flavour, PredicatesFollowTheFlavourWithoutRegardToCase) {
  const std::map<std::string, std::array<bool, 7>> expected = {
      //            qx     edu    prod   prodNa prodNaUat q9   q9Uat
      {"qx", {true, false, false, false, false, false, false}},
      {"edu", {false, true, false, false, false, false, false}},
      {"prod", {false, false, true, false, false, false, false}},
      {"prodna", {false, false, false, true, false, false, false}},
      {"prodnauat", {false, false, false, false, true, false, false}},
      {"q9", {false, false, false, false, false, true, false}},
      {"q9na", {false, false, false, false, false, true, false}},
      {"q9uat", {false, false, false, false, false, false, true}},
      {"uat", {false, false, false, false, false, false, false}},
      {"map", {false, false, false, false, false, false, false}},
  };
  const auto it = expected.find(asciiLower(flavour()));
  ASSERT_NE(it, expected.end()) << flavour();
  const std::array<bool, 7> actual = {isQx(), isEdu(), isProd(), isProdNa(), isProdNaUat(), isQ9(), isQ9Uat()};
  EXPECT_EQ(actual, it->second);
}

TEST(Flavour, CannotBeChangedOnceSet) {
  const std::string before = flavour();
  EXPECT_FALSE(initFlavour(before == "edu" ? "qx" : "edu"));
  EXPECT_EQ(flavour(), before);
}

// However the build spelled it, the flavour is read in lower case, so its environment's
// addresses and every comparison with a flavour name find it.
TEST(Flavour, IsKeptInLowerCaseAndFindsItsEnvironment) {
  EXPECT_EQ(flavour(), asciiLower(flavour()));
  EXPECT_EQ(lookupEnvironment(flavour()).key, flavour());
}
