#include "startup/unattended_options.h"

#include <cxxopts.hpp>

#include "core/text_util.h"

namespace tocata::startup {
namespace {

// Options that take a text value; a value that is itself an option ("--dir --no-launch") is
// refused. (A number option refuses such a value by itself.)
constexpr const char* kValueOptions[] = {"dir", "cfg", "json", "api", "channel", "setup"};

}  // namespace

std::string usageText() {
  return R"(Usage: tocata-installer [OPTION]...
Installs the Tocata game platform, and the game it was started for, from the release service.
Without --silent the installer opens its window.

Unattended installation:
      --silent          install without a window (needs --dir)
      --dir DIR         the installation folder
      --game            also install the game package
      --no-shortcut     no desktop launcher for the platform (those for the game
                        and its editor are still made)
      --no-autorun      do not start the platform at login
      --no-launch       do not start the platform when done
      --retries N       fetch again this many times after a failed check or a lost
                        connection (default 3)
      --verbose         also say how each step went (programs started, entries left out)
      --quiet           say nothing but problems (no progress)

Uninstalling:
      --uninstall       remove the installation in --dir: its launchers, menu and
                        autostart entries, icons, scheme handler and store values, then
                        the folder itself, to the trash
      --purge           with --uninstall: delete the folder instead

Launch options (the window reads them too):
  -s, --setup PATH      the installer's own file name, which names the game ("name@ID.exe")
  -l, --channel TEXT    the channel the installer was handed out through
  -j, --json URL        the platform release document's address
  -c, --cfg URL         a second choice for that address, used only without --json
  -a, --api URL         the map service's address

Other:
      --automation      let a WebDriver session drive the window (for tests)
  -h, --help            show this help and exit
      --version         show the version and exit

Environment:
  TOCATA_DEPLOYMENT     the deployment settings file (service hosts, CA file, analytics
                        collector); deployment.json beside the program when unset
  TOCATA_DEBUG=1        debug lines on standard error
  TOCATA_NO_ANALYTICS=1 no usage reports: nothing is recorded or sent

Usage reports: while it runs the installer records its steps and the window's clicks with a
description of the device (system name and version, screen size, locale) and an identity made
from the network card's hardware address, and sends them to the deployment's collector. Set
TOCATA_NO_ANALYTICS=1 (or "analytics": false in the deployment settings) to turn them off.

Exit status: 0 installed or removed (or the window closed), 1 some of an installation
could not be removed, 2 command line, 3 deployment settings, 4 installation folder (or
no installation there to remove), 5 release documents, 6 free space, 7 download, 8 MD5
check, 9 setup program, 10 game package, 11 folder in use by another installation,
12 no display, 130 interrupted.
)";
}

UnattendedOptionsParse parseUnattendedOptions(const std::vector<std::string>& arguments) {
  cxxopts::Options options("tocata-installer", "Installs the Tocata platform");
  options.allow_unrecognised_options();
  options.add_options()
      ("silent", "install without a window")
      ("uninstall", "remove the installation in --dir")
      ("purge", "delete the folder instead of moving it to the trash")
      ("dir", "installation folder", cxxopts::value<std::string>())
      ("game", "also install the game package")
      ("no-shortcut", "no desktop launcher for the platform")
      ("no-autorun", "do not start at login")
      ("no-launch", "do not start the platform at the end")
      ("retries", "fetch again this many times", cxxopts::value<int>()->default_value("3"))
      ("automation", "let a WebDriver session drive the window")
      ("verbose", "details of each step")
      ("quiet", "problems only")
      ("h,help", "show the usage")
      ("version", "show the version")
      // The launch options, read by the controller; known here so --silent can refuse the rest.
      ("c,cfg", "", cxxopts::value<std::string>())
      ("j,json", "", cxxopts::value<std::string>())
      ("a,api", "", cxxopts::value<std::string>())
      ("l,channel", "", cxxopts::value<std::string>())
      ("s,setup", "", cxxopts::value<std::string>());
  std::vector<const char*> argv;
  if (arguments.empty()) argv.push_back("");
  for (const auto& a : arguments) argv.push_back(a.c_str());

  UnattendedOptionsParse out;
  try {
    auto result = options.parse(static_cast<int>(argv.size()), argv.data());
    UnattendedOptions parsed;
    parsed.silent = result.count("silent") > 0;
    parsed.uninstall = result.count("uninstall") > 0;
    parsed.purge = result.count("purge") > 0;
    parsed.help = result.count("help") > 0;
    parsed.version = result.count("version") > 0;
    if (parsed.help || parsed.version) {
      out.options = parsed;
      return out;
    }
    if (parsed.silent || parsed.uninstall) {
      for (const auto& name : kValueOptions) {
        if (result.count(name) == 0) continue;
        const std::string value = result[name].as<std::string>();
        if (value.rfind("--", 0) == 0) {
          out.error = "--" + std::string(name) + " needs a value, not the option '" + value + "'";
          return out;
        }
      }
      for (const auto& stray : result.unmatched()) {
        out.error = stray.rfind("-", 0) == 0 ? "unknown option '" + stray + "' (see --help)"
                                             : "unexpected argument '" + stray + "' (see --help)";
        return out;
      }
    }
    if (result.count("dir")) parsed.dir = result["dir"].as<std::string>();
    parsed.game = result.count("game") > 0;
    parsed.shortcut = result.count("no-shortcut") == 0;
    parsed.autorun = result.count("no-autorun") == 0;
    parsed.launch = result.count("no-launch") == 0;
    parsed.retries = result["retries"].as<int>();
    parsed.automation = result.count("automation") > 0;
    parsed.verbose = result.count("verbose") > 0;
    parsed.quiet = result.count("quiet") > 0;
    if (parsed.verbose && parsed.quiet) {
      out.error = "--verbose and --quiet cannot go together";
      return out;
    }
    if (parsed.retries < 0) {
      out.error = "--retries must be 0 or more";
      return out;
    }
    if (parsed.silent && parsed.uninstall) {
      out.error = "--silent installs and --uninstall removes: choose one";
      return out;
    }
    if (parsed.purge && !parsed.uninstall) {
      out.error = "--purge goes with --uninstall";
      return out;
    }
    if (parsed.uninstall && parsed.dir.empty()) {
      out.error = "--uninstall needs --dir DIR, the installation folder";
      return out;
    }
    if (parsed.silent && parsed.dir.empty()) {
      out.error = "--silent needs --dir DIR, the installation folder";
      return out;
    }
    out.options = parsed;
  } catch (const std::exception& e) {
    out.error = core::plainQuotes(e.what());
  }
  return out;
}

}  // namespace tocata::startup
