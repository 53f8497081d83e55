#pragma once
// The switches of an installation without a window. They sit beside the launch options on one
// command line; each parser ignores the other's.
#include <optional>
#include <string>
#include <vector>

namespace tocata::startup {

struct UnattendedOptions {
  bool silent = false;            // --silent: install without a window
  std::string dir;                // --dir DIR: the installation folder
  bool game = false;              // --game: also install the game package
  bool shortcut = true;           // --no-shortcut turns the desktop launcher off
  bool autorun = true;            // --no-autorun turns start-at-login off
  bool launch = true;             // --no-launch: do not start the platform at the end
  int retries = 3;                // --retries N: fetches again after a failed check or a lost connection
  bool automation = false;        // --automation: a WebDriver session may drive the window
};

struct UnattendedOptionsParse {
  std::optional<UnattendedOptions> options;
  std::string error;
};

// Arguments in UTF-8, program path first.
UnattendedOptionsParse parseUnattendedOptions(const std::vector<std::string>& arguments);

}  // namespace tocata::startup
