// tocata-tool store get HIVE KEY VALUE | store set HIVE KEY VALUE DATA | store delete HIVE KEY VALUE
// Reads and writes the installer's stand-in for the registry (HIVE: HKEY_LOCAL_MACHINE,
// HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKLM, HKCU, HKCR; VALUE "" is the default value).
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "platform/file_path.h"
#include "system/registry_store.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

int runStore(const std::vector<std::string>& args) {
  if (args.size() < 4) {
    std::fprintf(stderr, "tocata-tool store: expected get|set|delete HIVE KEY VALUE [DATA]\n");
    return app::kExitCommandLine;
  }
  const std::string& verb = args[0];
  auto hive = system::hiveFromName(args[1]);
  if (!hive) {
    std::fprintf(stderr, "tocata-tool store: unknown hive '%s'\n", args[1].c_str());
    return app::kExitCommandLine;
  }
  nlohmann::ordered_json out;
  out["file"] = platform::pathToNarrow(system::hiveFile(*hive));
  out["hive"] = system::hiveName(*hive);
  out["key"] = args[2];
  out["value"] = args[3];
  if (verb == "get" && args.size() == 4) {
    auto data = system::readStoreValue(*hive, args[2], args[3]);
    out["data"] = data ? nlohmann::ordered_json(*data) : nlohmann::ordered_json(nullptr);
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return data ? 0 : 1;
  }
  bool ok = false;
  if (verb == "set" && args.size() == 5) {
    ok = system::writeStoreValue(*hive, args[2], args[3], args[4]);
    out["data"] = args[4];
  } else if (verb == "delete" && args.size() == 4) {
    ok = system::deleteStoreValue(*hive, args[2], args[3]);
  } else {
    std::fprintf(stderr, "tocata-tool store: expected get|set|delete HIVE KEY VALUE [DATA]\n");
    return app::kExitCommandLine;
  }
  out["ok"] = ok;
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return ok ? 0 : 1;
}

const RegisterCommand registration{
    {"store", "store get|set|delete HIVE KEY VALUE [DATA]", &runStore}};

}  // namespace
}  // namespace tocata::tool
