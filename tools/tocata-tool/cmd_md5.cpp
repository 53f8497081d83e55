// tocata-tool md5 FILE [--expect HEX]
// The MD5 the installer computes when it verifies a download; with --expect, exit 0 only when
// the file matches.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "app/file_md5.h"
#include "core/text_util.h"
#include "platform/file_path.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

int runMd5(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  std::optional<std::string> expected;
  if (!takeValue(args, "--expect", expected)) return app::kExitCommandLine;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tocata-tool md5 FILE [--expect HEX]\n");
    return app::kExitCommandLine;
  }
  const auto digest = app::fileMd5Hex(platform::narrowToPath(args.front()));
  if (!digest) {
    std::fprintf(stderr, "tocata-tool md5: cannot read %s\n", args.front().c_str());
    return app::kExitFailed;
  }
  nlohmann::ordered_json out{{"file", args.front()}, {"md5", *digest}};
  if (expected) out["matches"] = *digest == core::asciiLower(*expected);
  std::printf("%s\n", out.dump().c_str());
  return expected && *digest != core::asciiLower(*expected) ? app::kExitVerifyFailed : app::kExitOk;
}

const RegisterCommand registration{{"md5", "md5 FILE [--expect HEX]", &runMd5}};

}  // namespace
}  // namespace tocata::tool
