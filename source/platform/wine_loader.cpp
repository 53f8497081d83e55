/*
 * Locates Wine's programs on Linux so Windows executables can be run. Each search returns the
 * first candidate that isExecutableFile accepts, else an empty path. findWineLoaderFor picks the
 * 64-bit or 32-bit loader from the machine read by windowsProgramMachine, and findWineServer looks
 * for the server beside the chosen loader.
 */
#include "platform/wine_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/program_path.h"

namespace tocata::platform {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link to an executable regular file counts. access checks the execute
  // right for this process's real user.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path findWineLoader() {
  if (const char* chosen = std::getenv("TOCATA_WINE_LOADER"); chosen != nullptr && *chosen != '\0') {
    // A set variable is final: a bad value gives empty rather than falling back to the system copy
    // or PATH.
    return isExecutableFile(chosen) ? std::filesystem::path(chosen) : std::filesystem::path();
  }
  const std::filesystem::path system = "/usr/lib/wine/wine64";
  if (isExecutableFile(system)) return system;
  for (const char* name : {"wine64", "wine"}) {
    if (auto found = findProgramOnPath(name); !found.empty()) return found;
  }
  return {};
}

std::filesystem::path findWine32Loader() {
  if (const char* chosen = std::getenv("TOCATA_WINE32_LOADER"); chosen != nullptr && *chosen != '\0') {
    return isExecutableFile(chosen) ? std::filesystem::path(chosen) : std::filesystem::path();
  }
  const std::filesystem::path system = "/usr/lib/wine/wine";
  return isExecutableFile(system) ? system : std::filesystem::path();
}

std::filesystem::path findWineLoaderFor(WindowsMachine machine) {
  switch (machine) {
    case WindowsMachine::x86_64:
      return findWineLoader();
    case WindowsMachine::x86:
      return findWine32Loader();
    case WindowsMachine::notWindows:
    case WindowsMachine::other:
      break;
  }
  return {};
}

WindowsMachine wineMachineOf(const std::filesystem::path& program) { return windowsProgramMachine(program); }

std::filesystem::path findWineServer(const std::filesystem::path& loader) {
  std::error_code ec;
  // canonical resolves links, so a loader reached through a link finds the wineserver in the
  // folder it really lives in.
  const std::filesystem::path real = std::filesystem::canonical(loader, ec);
  if (!ec) {
    for (const char* name : {"wineserver", "wineserver64"}) {
      if (isExecutableFile(real.parent_path() / name)) return real.parent_path() / name;
    }
  }
  return findProgramOnPath("wineserver");
}

}  // namespace tocata::platform
