// On Windows the store is the registry the platform's programs read: no prefix's registry to
// copy values into. (regFileBytes, used only to fill a prefix, has no Windows side.)
#include "system/prefix_registry.h"

namespace tocata::system {

// A stored value already names Windows paths.
std::string windowsFormOfData(std::string_view data) { return std::string(data); }

std::optional<WinePrefix> installationPrefix(const std::filesystem::path&) { return std::nullopt; }

bool writePrefixValues(const WinePrefix&, const std::vector<PrefixValue>& values, std::string& error,
                       const std::atomic<bool>*) {
  if (values.empty()) return true;
  error = "there is no Wine prefix on Windows";
  return false;
}

}  // namespace tocata::system
