#include "startup/unattended_options.h"

#include <charconv>
#include <cxxopts.hpp>
#include <string_view>

#include "core/text_util.h"
#include "startup/option_suggestion.h"

namespace tocata::startup {
namespace {

// The installer's own options: the long name, the short letter (0: none) and, for an option
// that takes a value, what the value is (said when it is missing).
struct OptionWord {
  std::string_view name;
  char letter;
  const char* wants;
};
constexpr OptionWord kOptionWords[] = {
    {"silent", 0, nullptr},
    {"uninstall", 0, nullptr},
    {"purge", 0, nullptr},
    {"dir", 0, "DIR, the installation folder"},
    {"game", 0, nullptr},
    {"no-shortcut", 0, nullptr},
    {"no-autorun", 0, nullptr},
    {"no-launch", 0, nullptr},
    {"retries", 0, "N, how many times to fetch again (a whole number, 0 or more)"},
    {"automation", 0, nullptr},
    {"verbose", 0, nullptr},
    {"quiet", 0, nullptr},
    {"help", 'h', nullptr},
    {"version", 0, nullptr},
    {"setup", 's', "PATH, the installer's own file name (\"name@ID.exe\")"},
    {"channel", 'l', "TEXT, the channel the installer was handed out through"},
    {"json", 'j', "URL, the platform release document's address"},
    {"cfg", 'c', "URL, a second choice for the platform release document's address"},
    {"api", 'a', "URL, the map service's address"},
};

const OptionWord* optionNamed(std::string_view name) {
  for (const OptionWord& word : kOptionWords) {
    if (word.name == name) return &word;
  }
  return nullptr;
}

const OptionWord* optionLettered(char letter) {
  for (const OptionWord& word : kOptionWords) {
    if (word.letter != 0 && word.letter == letter) return &word;
  }
  return nullptr;
}

// An option as the user may have typed it: "--dir", or "-s (--setup)".
std::string shownOption(const OptionWord& word, bool typedShort) {
  return typedShort ? "-" + std::string(1, word.letter) + " (--" + std::string(word.name) + ")"
                    : "--" + std::string(word.name);
}

// Options that take a text value; a value that is itself an option ("--dir --no-launch") is
// refused in an unattended run.
constexpr const char* kValueOptions[] = {"dir", "retries", "cfg", "json", "api", "channel", "setup"};

// What the option library parses on its own cannot say which of our options a word came close
// to, nor name an option whose value is missing; this look at the words before the library's
// parse does. The first problem found, or empty.
std::string firstWordProblem(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> names;
  for (const OptionWord& word : kOptionWords) names.push_back(word.name);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument[1] == '-') {
      const std::size_t equals = argument.find('=');
      const OptionWord* known =
          optionNamed(std::string_view(argument).substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (known && !known->wants && equals != std::string::npos) {
        return "--" + std::string(known->name) + " takes no value, not '" + argument + "' (see --help)";
      }
      if (known && known->wants && equals == std::string::npos) {
        if (i + 1 == arguments.size()) {
          return "--" + std::string(known->name) + " needs a value: " + known->wants + " (see --help)";
        }
        ++i;  // its value
      }
      if (known) continue;
    }
    if (auto meant = mistypedOption(argument, names)) {
      return "unknown option '" + argument + "'; did you mean --" + *meant + "? (see --help)";
    }
    if (argument[1] == '-') continue;
    // Short options, alone ("-s") or grouped ("-hs"): the first that takes a value takes the
    // rest of the word, or the next word when it ends the word.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const OptionWord* letter = optionLettered(argument[at]);
      if (letter == nullptr || letter->wants == nullptr) continue;
      if (at + 1 == argument.size()) {
        if (i + 1 == arguments.size()) {
          return shownOption(*letter, true) + " needs a value: " + letter->wants + " (see --help)";
        }
        ++i;  // its value
      }
      break;
    }
  }
  return {};
}

// --retries' value: a whole number, 0 or more.
std::optional<int> retriesValue(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::string usageText() {
  return R"(Usage: tocata-installer [OPTION]...
Installs the Tocata game platform, and the game it was started for, from the release service.
Without --silent the installer opens its window; it ignores options it does not know (launchers
add their own), but refuses a near miss of its own ("--silnet": did you mean --silent?).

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
      --verbose         also say how each step went: the documents read, which engine
                        fetches which file from where, the setup program's command line
                        and exit code, archive entries left out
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

Wine: the platform's programs are Windows programs. They run through Wine (package wine64)
in DIR/.tocata-wine, a Wine prefix of the installation's own: the setup program, and the
platform as the launchers, the autostart entry and the scheme handler start it. The prefix is
made on first need ("preparing Wine") without Wine's own menu entries and launchers;
--uninstall removes it with the rest. Without Wine nothing is installed and the run ends with
exit status 9.

Deployment settings: a JSON file naming the release service's hosts (https://host[:port]),
the HTTP-DNS server, extra trusted CA certificates ("caFile") and the usage-report collector.
The first found is read: the file named by TOCATA_DEPLOYMENT, deployment.json beside the
program, then the system-wide /etc/tocata-installer/deployment.json (PREFIX/etc/... for a tree
installed under another prefix). The built-in settings name placeholder hosts (*.example) that
no network reaches, so one of these files is needed: start from the example the package
installs, /usr/share/doc/tocata-installer/examples/deployment.json, put the deployment's hosts
in it (a key left out keeps its built-in value) and install it as root, writable by nobody else:
  sudo install -D -m 0644 deployment.json /etc/tocata-installer/deployment.json

Environment:
  TOCATA_DEPLOYMENT     the deployment settings file (see above)
  TOCATA_DEBUG=1        debug lines on standard error
  TOCATA_NO_ANALYTICS=1 no usage reports: nothing is recorded or sent
  TOCATA_WINE_LOADER    Wine's loader to run Windows programs with (by default
                        /usr/lib/wine/wine64, else wine64 or wine on PATH)

Usage reports: while it runs the installer records its steps and the window's clicks with a
description of the device (system name and version, screen size, locale) and an identity made
from the network card's hardware address, and sends them to the deployment's collector. Set
TOCATA_NO_ANALYTICS=1 (or "analytics": false in the deployment settings) to turn them off.

Exit status: 0 installed or removed (or the window closed), 1 some of an installation
could not be removed, 2 command line, 3 deployment settings, 4 installation folder (or
no installation there to remove), 5 release documents, 6 free space, 7 download, 8 MD5
check, 9 setup program (failed, or a Windows one and no Wine: install wine64), 10 game
package, 11 folder in use by another installation, 12 no display, 130 interrupted.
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
      // Read as text, so a value that is no number is named with the option it belongs to.
      ("retries", "fetch again this many times", cxxopts::value<std::string>()->default_value("3"))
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
  const std::string wordProblem = firstWordProblem(arguments);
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
    // A typo of one of our options is refused in the window run too: it would otherwise be
    // ignored there, and "--silnet --dir X" open a window instead of installing.
    if (!wordProblem.empty()) {
      out.error = wordProblem;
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
    } else {
      // The window run goes on without what it does not know; it is named when the window
      // cannot be shown, so a message about the display does not hide a mistyped option.
      parsed.ignored = result.unmatched();
    }
    if (result.count("dir")) parsed.dir = result["dir"].as<std::string>();
    parsed.game = result.count("game") > 0;
    parsed.shortcut = result.count("no-shortcut") == 0;
    parsed.autorun = result.count("no-autorun") == 0;
    parsed.launch = result.count("no-launch") == 0;
    const std::string retries = result["retries"].as<std::string>();
    const std::optional<int> retriesCount = retriesValue(retries);
    if (!retriesCount) {
      out.error = "--retries needs a whole number, 0 or more, not '" + retries + "' (see --help)";
      return out;
    }
    parsed.retries = *retriesCount;
    parsed.automation = result.count("automation") > 0;
    parsed.verbose = result.count("verbose") > 0;
    parsed.quiet = result.count("quiet") > 0;
    if (parsed.verbose && parsed.quiet) {
      out.error = "--verbose and --quiet cannot go together";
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
    // The look at the words above names the option for the library's usual complaints (a value
    // missing, a value given to a switch); anything else is the library's words, with the way
    // to the usage.
    out.error = !wordProblem.empty() ? wordProblem : core::plainQuotes(e.what()) + " (see --help)";
  }
  return out;
}

}  // namespace tocata::startup
