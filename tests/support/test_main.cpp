// GoogleTest entry for every test binary: the flavour is fixed for the whole process, the way
// the product fixes it at start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/flavour.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tocata::platform::useEnvironmentLocale();
  const char* flavour = std::getenv("TOCATA_TEST_FLAVOUR");
  tocata::core::initFlavour(flavour && *flavour ? flavour : "qx");
  return RUN_ALL_TESTS();
}
