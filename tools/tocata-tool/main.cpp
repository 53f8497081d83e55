// tocata-tool: the diagnostic command line for support staff and our own checks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "net/curl_global.h"
#include "tool_common.h"

int main(int argc, char** argv) {
  tocata::net::initCurlForProcess();
  using tocata::tool::commands;
  if (argc >= 2) {
    for (const auto& command : commands()) {
      if (std::strcmp(argv[1], command.name) == 0) {
        return command.run(std::vector<std::string>(argv + 2, argv + argc));
      }
    }
  }
  std::fprintf(stderr, "usage: tocata-tool COMMAND ...\n");
  for (const auto& command : commands()) std::fprintf(stderr, "  tocata-tool %s\n", command.usage);
  return tocata::app::kExitCommandLine;
}
