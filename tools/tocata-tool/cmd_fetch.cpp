// tocata-tool fetch URL [--no-fallback] [--verbose]
// Fetches a document the way the installer does: the body on stdout, exit 0 when it is
// non-empty and came with a 2xx status, 1 otherwise (with the host and the cause on stderr). --verbose shows the HTTP-DNS steps on stderr.
#include <cstdio>

#include "app/exit_codes.h"
#include "app/install_man.h"
#include "net/http_dns.h"
#include "net/http_get_text.h"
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
  // An error page's body is shown like any other, but it is not the document asked for.
  const std::string problem = net::describeFetchReport(net::lastFetchReport());
  if (!problem.empty()) std::fprintf(stderr, "tocata-tool fetch: %s\n", problem.c_str());
  if (verbose && text.empty()) std::fprintf(stderr, "fetch: no text\n");
  return text.empty() || !problem.empty() ? app::kExitFailed : app::kExitOk;
}

const RegisterCommand registration{{"fetch", "fetch URL [--no-fallback] [--verbose]", &runFetch}};

}  // namespace
}  // namespace tocata::tool
