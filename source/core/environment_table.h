#pragma once
// The service addresses of each environment and the choice of a configuration address.
#include <string>
#include <string_view>
#include <vector>

#include "core/launch_options.h"

namespace tocata::core {

// Empty text means "none".
struct EnvironmentRow {
  std::string key;
  std::string platformDocument;
  std::string gameConfig;
  std::string mapService;
  std::string alternateGameConfig;
  bool operator==(const EnvironmentRow&) const = default;
};

// The ten rows, built on first use from the deployment settings then in force.
const std::vector<EnvironmentRow>& environmentTable();

// The row whose key equals `key` exactly (letter case counts), or a row of empty texts.
EnvironmentRow lookupEnvironment(std::string_view key);

// The address of the platform document (platformDocument), the alternate game configuration
// (alternate) or the game configuration. Only the platform document consults the options:
// "json" first, then "cfg"; an empty result falls back to the environment's row.
std::string configUrl(const LaunchOptions& options, std::string_view environmentKey,
                      bool platformDocument, bool alternate);

}  // namespace tocata::core
