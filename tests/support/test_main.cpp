// GoogleTest entry for every test binary: the flavour is fixed for the whole process, the way
// the product fixes it at start-up, and the process gets a home of its own so launchers, store
// files and analytics files never land in the real user's folders.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/flavour.h"
#include "platform/text.h"

namespace {

void setVariable(const char* name, const std::filesystem::path& value) {
#ifdef _WIN32
  _putenv_s(name, value.string().c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void unsetVariable(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

struct PrivateHome {
  std::filesystem::path root;
  PrivateHome() {
    if (std::getenv("XDG_DATA_HOME") != nullptr) return;  // the caller chose already
    root = std::filesystem::temp_directory_path() / ("tocata-test-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Desktop");
    setVariable("XDG_DATA_HOME", root / "data");
    setVariable("XDG_CONFIG_HOME", root / "config");
    setVariable("XDG_CACHE_HOME", root / "cache");
    setVariable("XDG_DESKTOP_DIR", root / "Desktop");
  }
  ~PrivateHome() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // libcurl is set up once for the process, as the programs' mains do.
  curl_global_init(CURL_GLOBAL_ALL);
  testing::InitGoogleTest(&argc, argv);
  // Deployment settings come only from what a test sets itself, never from the caller's shell.
  unsetVariable("TOCATA_DEPLOYMENT");
  tocata::platform::useEnvironmentLocale();
  const char* flavour = std::getenv("TOCATA_TEST_FLAVOUR");
  tocata::core::initFlavour(flavour && *flavour ? flavour : "qx");
  PrivateHome home;
  return RUN_ALL_TESTS();
}
