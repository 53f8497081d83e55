// The build flavour however its letters are cased: a program started with "QX" or "Prod" is the
// same program as one with "qx" or "prod", down to the service addresses it talks to. Run as
// the real program (tocata-tool options), which fixes its flavour at start the way the
// installer does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_paths.h"

using tocata::test::runProgram;
using tocata::test::toolPath;

namespace {

nlohmann::json optionsFor(const std::string& flavour) {
  const auto run = runProgram(toolPath(), {"options", "--flavour", flavour, "--"});
  EXPECT_EQ(run.exitCode, 0) << flavour << ": " << run.err;
  return run.exitCode == 0 ? nlohmann::json::parse(run.out) : nlohmann::json{};
}

}  // namespace

TEST(FlavourSpelling, EverySpellingGivesTheSameFlavourPredicatesAndAddresses) {
  const std::vector<std::vector<std::string>> spellings = {
      {"qx", "QX", "Qx"},
      {"prod", "PROD", "Prod"},
      {"edu", "EDU", "eDu"},
      {"q9na", "Q9NA", "Q9na"},
      {"prodnauat", "ProdNaUat"},
  };
  for (const auto& names : spellings) {
    const nlohmann::json expected = optionsFor(names.front());
    ASSERT_NE(expected["configUrls"]["game"], "") << names.front();
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const nlohmann::json actual = optionsFor(name);
      EXPECT_EQ(actual["flavour"], names.front());
      EXPECT_EQ(actual["predicates"], expected["predicates"]);
      EXPECT_EQ(actual["configUrls"], expected["configUrls"]);
    }
  }
}
