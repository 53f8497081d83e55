// On Windows the platform's programs run on the system itself: there is no Wine prefix. The
// type stays so the installation's code is the same everywhere; a prefix is never ready and
// never made.
#include "system/wine_prefix.h"

namespace tocata::system {

WinePrefix::WinePrefix(std::filesystem::path loader, std::filesystem::path folder)
    : loader_(std::move(loader)), folder_(std::move(folder)) {}

std::vector<std::string> WinePrefix::environment() const { return {}; }

bool WinePrefix::ready() const { return false; }

bool WinePrefix::prepare(std::string& error, const std::atomic<bool>*) const {
  error = "Windows runs Windows programs itself: there is no Wine prefix to make";
  return false;
}

std::filesystem::path WinePrefix::temporaryFolder() const { return {}; }

bool WinePrefix::waitUntilIdle(int, const std::atomic<bool>*) const { return true; }

void WinePrefix::endAll() const {}

}  // namespace tocata::system
