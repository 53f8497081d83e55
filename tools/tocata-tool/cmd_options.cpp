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

// Prints, as indented JSON, how the installer reads the words after "--": flavour predicates,
// config URLs, map details and launch channel.
int runOptions(const std::vector<std::string>& input) {
  std::unique_ptr<app::InstallMan> controller;
  // Any nonzero code has already been printed. On 0 the controller exists and its command line was
  // accepted, so it can be dereferenced.
  if (int rc = controllerForInstallerArguments("options", input, controller)) return rc;
  app::InstallMan& man = *controller;

  nlohmann::ordered_json out;
  // These are read after startTool has set the flavour, so they follow --flavour or the build
  // default.
  out["flavour"] = core::flavour();
  out["predicates"] = {{"isQx", core::isQx()},         {"isEdu", core::isEdu()},
                       {"isProd", core::isProd()},     {"isProdNa", core::isProdNa()},
                       {"isProdNaUat", core::isProdNaUat()}, {"isQ9", core::isQ9()},
                       {"isQ9Uat", core::isQ9Uat()}};
  // The keys label the three argument pairs passed to getConfigUrl.
  out["configUrls"] = {{"platform", man.getConfigUrl(true, false)},
                       {"game", man.getConfigUrl(false, false)},
                       {"alternate", man.getConfigUrl(false, true)}};
  const app::MapDetails map = man.mapDetails();
  out["mapId"] = platform::utf16ToUtf8(map.mapId);
  out["downloadName"] = platform::utf16ToUtf8(map.downloadName);
  out["channel"] = man.launchChannel();
  // Indent is 2, and invalid UTF-8 is replaced rather than thrown on.
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return app::kExitOk;
}

const RegisterCommand registration{{"options", "options [--flavour NAME] -- ARGS...", &runOptions}};

}  // namespace
}  // namespace tocata::tool
