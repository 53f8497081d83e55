// tocata-tool deeplink [--flavour NAME] [--q9] [--independent] MAPID
// Shows the deep link and game type the installer would start the platform with.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "platform/text.h"
#include "system/deep_link.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

// The flavour and both flags are taken out of the arguments first, and exactly one word must
// remain as the MAPID. Any other count is rejected with kExitCommandLine before startTool runs.
int runDeepLink(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  std::string flavourName;
  if (!takeFlavour(args, flavourName)) return app::kExitCommandLine;
  const bool q9 = takeFlag(args, "--q9");
  const bool independent = takeFlag(args, "--independent");
  if (args.size() != 1) {
    std::fprintf(stderr, "tocata-tool deeplink: expected one MAPID\n");
    return app::kExitCommandLine;
  }
  if (int rc = startTool(flavourName)) return rc;
  const auto mapId = platform::utf8ToUtf16(args[0]);
  nlohmann::ordered_json out;
  out["mapId"] = args[0];
  // The game type is computed from the map id and --q9 only; --independent affects just the deep
  // link.
  out["gameType"] = system::gameType(mapId, q9);
  out["deepLink"] = platform::utf16ToUtf8(system::deepLink(mapId, q9, independent));
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return app::kExitOk;
}

// The command's name, its usage text and its handler, registered as the object is constructed.
const RegisterCommand registration{
    {"deeplink", "deeplink [--flavour NAME] [--q9] [--independent] MAPID", &runDeepLink}};

}  // namespace
}  // namespace tocata::tool
