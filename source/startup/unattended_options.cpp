#include "startup/unattended_options.h"

#include <cxxopts.hpp>

namespace tocata::startup {

UnattendedOptionsParse parseUnattendedOptions(const std::vector<std::string>& arguments) {
  cxxopts::Options options("tocata-installer", "Installs the Tocata platform");
  options.allow_unrecognised_options();
  options.add_options()
      ("silent", "install without a window")
      ("dir", "installation folder", cxxopts::value<std::string>())
      ("game", "also install the game package")
      ("no-shortcut", "no desktop launcher")
      ("no-autorun", "do not start at login")
      ("no-launch", "do not start the platform at the end")
      ("retries", "fetch again this many times", cxxopts::value<int>()->default_value("3"))
      ("automation", "let a WebDriver session drive the window");
  std::vector<const char*> argv;
  if (arguments.empty()) argv.push_back("");
  for (const auto& a : arguments) argv.push_back(a.c_str());

  UnattendedOptionsParse out;
  try {
    auto result = options.parse(static_cast<int>(argv.size()), argv.data());
    UnattendedOptions parsed;
    parsed.silent = result.count("silent") > 0;
    if (result.count("dir")) parsed.dir = result["dir"].as<std::string>();
    parsed.game = result.count("game") > 0;
    parsed.shortcut = result.count("no-shortcut") == 0;
    parsed.autorun = result.count("no-autorun") == 0;
    parsed.launch = result.count("no-launch") == 0;
    parsed.retries = result["retries"].as<int>();
    parsed.automation = result.count("automation") > 0;
    if (parsed.retries < 0) {
      out.error = "--retries must be 0 or more";
      return out;
    }
    if (parsed.silent && parsed.dir.empty()) {
      out.error = "--silent needs --dir DIR, the installation folder";
      return out;
    }
    out.options = parsed;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace tocata::startup
