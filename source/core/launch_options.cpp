/*
 * Turns the argument list into LaunchOptions through cxxopts. Any exception the library throws
 * becomes a one-line error with plain quotes, and no options are returned.
 */
#include "core/launch_options.h"

#include <cxxopts.hpp>

#include "core/text_util.h"

namespace tocata::core {

LaunchOptionsParse parseLaunchOptions(const std::vector<std::string>& arguments) {
  cxxopts::Options options("Voduroz", "Online download");
  // Without this, an unrecognised option would throw and discard the whole command line.
  options.allow_unrecognised_options();
  options.add_options()
      ("c,cfg", "game json cfg url", cxxopts::value<std::string>()->default_value(""))
      ("j,json", "platform json url", cxxopts::value<std::string>()->default_value(""))
      ("a,api", "api url", cxxopts::value<std::string>()->default_value(""))
      ("l,channel", "channel data", cxxopts::value<std::string>()->default_value(""))
      ("s,setup", "setup exe file path", cxxopts::value<std::string>()->default_value(""));

  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  // An empty list still gets an empty first element, which the parser skips as the program path.
  if (arguments.empty()) argv.push_back("");
  for (const auto& a : arguments) argv.push_back(a.c_str());

  LaunchOptionsParse out;
  try {
    // The pointers in `argv` borrow from `arguments`, which outlives this call.
    auto result = options.parse(static_cast<int>(argv.size()), argv.data());
    LaunchOptions parsed;
    auto take = [&result](const char* name, std::optional<std::string>& into) {
      // The count is zero for an option that only took its default, so the optional stays unset.
      if (result.count(name) > 0) into = result[name].as<std::string>();
    };
    take("cfg", parsed.cfg);
    take("json", parsed.json);
    take("api", parsed.api);
    take("channel", parsed.channel);
    take("setup", parsed.setup);
    out.options = std::move(parsed);
  } catch (const std::exception& e) {
    // The option library throws for malformed syntax; nothing of a half-parsed set is kept.
    out.error = plainQuotes(e.what());
  }
  return out;
}

}  // namespace tocata::core
