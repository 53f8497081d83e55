// tocata-tool unpack ARCHIVE DIR
// Unpacks a game package the way the installer does (the "tocata" folder becomes "game").
#include <cstdio>
#include <string>
#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "app/unzip_package.h"
#include "platform/file_path.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

// Names from the archive reach the message as they are; control characters are shown escaped so
// they cannot steer the terminal.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

int runUnpack(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  std::string flavourName;
  if (!takeFlavour(args, flavourName)) return app::kExitCommandLine;
  if (args.size() != 2) {
    std::fprintf(stderr, "tocata-tool unpack: expected ARCHIVE DIR\n");
    return app::kExitCommandLine;
  }
  if (int rc = startTool(flavourName)) return rc;
  auto result = app::unzipPackage(platform::narrowToPath(args[0]), platform::narrowToPath(args[1]), "tocata", "game", 0, {});
  nlohmann::ordered_json out;
  out["ok"] = result.ok;
  out["entries"] = result.entries;
  out["refused"] = result.refused;
  if (!result.error.empty()) out["error"] = result.error;
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  if (!result.ok) std::fprintf(stderr, "tocata-tool unpack: %s\n", printable(result.error).c_str());
  return result.ok ? 0 : 1;
}

const RegisterCommand registration{{"unpack", "unpack [--flavour NAME] ARCHIVE DIR", &runUnpack}};

}  // namespace
}  // namespace tocata::tool
