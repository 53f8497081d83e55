// tocata-tool: the diagnostic command line for support staff and our own checks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "build_info.h"
#include "core/messages.h"
#include "net/curl_global.h"
#include "platform/process_args.h"
#include "platform/text.h"
#include "tool_common.h"

namespace {

bool isOneOf(const char* word, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (std::strcmp(word, name) == 0) return true;
  }
  return false;
}

// The arguments after the command as the program's narrow text. On Windows main's argv is in
// the ANSI code page, which cannot hold every name: the UTF-16 command line is read and made
// UTF-8. Elsewhere argv's own bytes are the names the kernel sees.
std::vector<std::string> commandArguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  const auto wide = tocata::platform::processArguments();
  for (std::size_t i = 2; i < wide.size(); ++i) out.push_back(tocata::platform::utf16ToUtf8(wide[i]));
  return out;
#else
  return std::vector<std::string>(argv + 2, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  tocata::net::initCurlForProcess();
  tocata::core::setMessageSettings("tocata-tool", tocata::core::Verbosity::verbose);
  using tocata::tool::commands;
  if (argc >= 2) {
    for (const auto& command : commands()) {
      if (std::strcmp(argv[1], command.name) == 0) return command.run(commandArguments(argc, argv));
    }
  }
  if (argc == 2 && isOneOf(argv[1], {"--version", "version"})) {
    std::printf("tocata-tool %s (%s)\n", TOCATA_BUILD_VERSION, TOCATA_BUILD_FLAVOUR);
    return tocata::app::kExitOk;
  }
  // Asked for, the usage is the output; otherwise it explains a command line that was refused.
  const bool asked = argc == 2 && isOneOf(argv[1], {"--help", "-h", "help"});
  std::FILE* out = asked ? stdout : stderr;
  if (!asked && argc >= 2) std::fprintf(stderr, "tocata-tool: unknown command '%s'\n", argv[1]);
  std::fprintf(out, "usage: tocata-tool COMMAND ...\n");
  for (const auto& command : commands()) std::fprintf(out, "  tocata-tool %s\n", command.usage);
  std::fprintf(out,
               "  tocata-tool --help       this list\n"
               "  tocata-tool --version    the version\n"
               "Each command is described in the manual (man tocata-tool); the deployment settings are\n"
               "read as tocata-installer reads them (TOCATA_DEPLOYMENT, see tocata-installer --help).\n");
  return asked ? tocata::app::kExitOk : tocata::app::kExitCommandLine;
}
