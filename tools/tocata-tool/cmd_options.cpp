// tocata-tool options [--flavour NAME] -- ARGS...
// Parses ARGS as the installer's command line and shows what the installer would make of it.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "app/install_man.h"
#include "core/flavour.h"
#include "platform/text.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

int runOptions(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  std::vector<std::string> installerArgs = takeAfterDoubleDash(args);
  std::string flavourName;
  if (!takeFlavour(args, flavourName)) return app::kExitCommandLine;
  if (!args.empty()) {
    std::fprintf(stderr, "tocata-tool options: unexpected '%s' (installer arguments go after --)\n",
                 args.front().c_str());
    return app::kExitCommandLine;
  }
  if (int rc = startTool(flavourName)) return rc;

  std::vector<std::u16string> argv{u"tocata-installer"};
  for (const auto& a : installerArgs) argv.push_back(platform::utf8ToUtf16(a));
  app::InstallMan man([argv] { return argv; });
  if (auto problem = man.launchOptionsError()) {
    std::fprintf(stderr, "tocata-tool options: the command line was rejected: %s\n", problem->c_str());
    return app::kExitCommandLine;
  }

  nlohmann::ordered_json out;
  out["flavour"] = core::flavour();
  out["predicates"] = {{"isQx", core::isQx()},         {"isEdu", core::isEdu()},
                       {"isProd", core::isProd()},     {"isProdNa", core::isProdNa()},
                       {"isProdNaUat", core::isProdNaUat()}, {"isQ9", core::isQ9()},
                       {"isQ9Uat", core::isQ9Uat()}};
  out["configUrls"] = {{"platform", man.getConfigUrl(true, false)},
                       {"game", man.getConfigUrl(false, false)},
                       {"alternate", man.getConfigUrl(false, true)}};
  out["mapId"] = platform::utf16ToUtf8(man.mapId);
  out["downloadName"] = platform::utf16ToUtf8(man.downloadName);
  out["channel"] = man.launchChannel();
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return app::kExitOk;
}

const RegisterCommand registration{{"options", "options [--flavour NAME] -- ARGS...", &runOptions}};

}  // namespace
}  // namespace tocata::tool
