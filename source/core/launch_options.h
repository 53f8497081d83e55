#pragma once
// The installer's command line: five options, each taking one text value.
#include <optional>
#include <string>
#include <vector>

namespace tocata::core {

// An option is present only when it appeared on the command line; its value may be empty.
struct LaunchOptions {
  std::optional<std::string> cfg;      // -c --cfg     second choice for the platform document
  std::optional<std::string> json;     // -j --json    first choice for the platform document
  std::optional<std::string> api;      // -a --api     replaces the map-service address
  std::optional<std::string> channel;  // -l --channel distribution channel
  std::optional<std::string> setup;    // -s --setup   path of the downloaded installer file
};

// Either the options or, when the option library rejected the command line, one line saying why.
struct LaunchOptionsParse {
  std::optional<LaunchOptions> options;
  std::string error;
};

// Parses UTF-8 arguments, program path first (it is skipped). Unknown options and stray words
// are ignored; an option given twice keeps its last value.
LaunchOptionsParse parseLaunchOptions(const std::vector<std::string>& arguments);

}  // namespace tocata::core
