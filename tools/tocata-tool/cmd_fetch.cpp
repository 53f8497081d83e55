// tocata-tool fetch URL [--no-fallback] [--verbose]
// Fetches a document the way the installer does: the body on stdout, exit 0 when it is
// non-empty and 1 when it is empty. --verbose shows the HTTP-DNS steps on stderr.
#include <cstdio>

#include "app/exit_codes.h"
#include "app/install_man.h"
#include "net/http_dns.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

int runFetch(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  const bool noFallback = takeFlag(args, "--no-fallback");
  const bool verbose = takeFlag(args, "--verbose");
  std::string flavourName;
  if (!takeFlavour(args, flavourName)) return app::kExitCommandLine;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tocata-tool fetch URL [--no-fallback] [--verbose]\n");
    return app::kExitCommandLine;
  }
  if (int rc = startTool(flavourName)) return rc;
  if (verbose) {
    net::setHttpDnsTrace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  }
  const std::string text = app::InstallMan::httpGetText(args.front(), {}, noFallback);
  net::setHttpDnsTrace(nullptr);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (verbose && text.empty()) std::fprintf(stderr, "fetch: no text\n");
  return text.empty() ? app::kExitFailed : app::kExitOk;
}

const RegisterCommand registration{{"fetch", "fetch URL [--no-fallback] [--verbose]", &runFetch}};

}  // namespace
}  // namespace tocata::tool
