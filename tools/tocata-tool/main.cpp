// tocata-tool: the diagnostic command line for support staff and our own checks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "core/messages.h"
#include "net/curl_global.h"
#include "tool_common.h"

int main(int argc, char** argv) {
  tocata::net::initCurlForProcess();
  tocata::core::setMessageSettings("tocata-tool", tocata::core::Verbosity::verbose);
  using tocata::tool::commands;
  if (argc >= 2) {
    for (const auto& command : commands()) {
      if (std::strcmp(argv[1], command.name) == 0) {
        return command.run(std::vector<std::string>(argv + 2, argv + argc));
      }
    }
  }
  // Asked for, the usage is the output; otherwise it explains a command line that was refused.
  const bool asked = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                                   std::strcmp(argv[1], "help") == 0);
  std::FILE* out = asked ? stdout : stderr;
  if (!asked && argc >= 2) std::fprintf(stderr, "tocata-tool: unknown command '%s'\n", argv[1]);
  std::fprintf(out, "usage: tocata-tool COMMAND ...\n");
  for (const auto& command : commands()) std::fprintf(out, "  tocata-tool %s\n", command.usage);
  return asked ? tocata::app::kExitOk : tocata::app::kExitCommandLine;
}
