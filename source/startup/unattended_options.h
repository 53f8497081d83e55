#pragma once
// The program's own switches: the unattended installation's, help, version and automation.
// They sit beside the launch options (--setup, --channel, ...) on one command line. With
// --silent or --uninstall every argument must be known (the launch options' included): a typo is refused
// rather than ignored, since nobody watches an unattended run. The window keeps tolerating
// what it does not know, as launchers that add their own switches expect, except a word so close
// to one of the installer's own options that it is a typo of it (see option_suggestion.h).
#include <optional>
#include <string>
#include <vector>

namespace tocata::startup {

struct UnattendedOptions {
  bool silent = false;            // --silent: install without a window
  bool uninstall = false;         // --uninstall: remove the installation in --dir
  bool purge = false;             // --purge: the uninstall deletes the folder instead of trashing it
  std::string dir;                // --dir DIR: the installation folder
  bool game = false;              // --game: also install the game package
  bool shortcut = true;           // --no-shortcut turns the desktop launcher off
  bool autorun = true;            // --no-autorun turns start-at-login off
  bool launch = true;             // --no-launch: do not start the platform at the end
  int retries = 3;                // --retries N: fetches again after a failed check or a lost connection
  bool automation = false;        // --automation: a WebDriver session may drive the window
  bool verbose = false;           // --verbose: details of each step too
  bool quiet = false;             // --quiet: problems only
  bool help = false;              // -h, --help: the usage on stdout, exit 0
  bool version = false;           // --version: the version on stdout, exit 0
  // What the window run did not know and goes on without (launchers add their own switches);
  // an unattended run refuses these instead.
  std::vector<std::string> ignored;
};

struct UnattendedOptionsParse {
  std::optional<UnattendedOptions> options;
  std::string error;
};

// Arguments in UTF-8, program path first.
UnattendedOptionsParse parseUnattendedOptions(const std::vector<std::string>& arguments);

// What --help prints.
std::string usageText();

}  // namespace tocata::startup
