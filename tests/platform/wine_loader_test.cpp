// Where the installer finds Wine: the loader a user (or a test) names, else the system's.
#include "platform/wine_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/test_paths.h"

namespace fs = std::filesystem;
using tocata::platform::findWineLoader;
using tocata::platform::findWineServer;
using tocata::test::ScratchDir;

namespace {

// Writes a one-line shell script and replaces its permissions with `mode`; owner_read alone leaves
// a file that exists but cannot be run.
fs::path program(const fs::path& path, fs::perms mode = fs::perms::owner_all) {
  std::ofstream(path) << "#!/bin/sh\n";
  fs::permissions(path, mode);
  return path;
}

// Sets or clears an environment variable for the scope.
class EnvironmentEntry {
 public:
  // Remembers any earlier value before changing it; a null `value` removes the variable.
  EnvironmentEntry(const char* name, const char* value) : name_(name) {
    if (const char* was = ::getenv(name)) was_ = was, had_ = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Puts back the remembered value, or removes the variable if there was none; `name_` keeps the
  // pointer, so the name must outlive the entry, and each use here passes a literal.
  ~EnvironmentEntry() { had_ ? ::setenv(name_, was_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string was_;
  bool had_ = false;
};

}  // namespace

// Each case names a loader and expects it back only when it is an executable file; a missing path,
// a non-executable file and a folder all give an empty path.
TEST(WineLoader, TheNamedLoaderIsTheOnlyOneLookedAt) {
  ScratchDir dir;
  const fs::path loader = program(dir / "wine64");
  const fs::path notExecutable = program(dir / "plain", fs::perms::owner_read);
  fs::create_directory(dir / "folder");
  struct Case {
    fs::path named;
    fs::path found;
  } cases[] = {
      {loader, loader},
      {dir / "missing", {}},  // even where the system has Wine, the named loader alone counts
      {notExecutable, {}},
      {dir / "folder", {}},
  };
  for (const auto& c : cases) {
    // Scoped to one pass of the loop, so the variable is restored before the next case.
    const EnvironmentEntry entry("TOCATA_WINE_LOADER", c.named.c_str());
    EXPECT_EQ(findWineLoader(), c.found) << c.named;
  }
}

TEST(WineLoader, WithoutTheSystemLoaderPathIsSearched) {
  // With the system loader present the unset variable must yield it, and the PATH search cannot be
  // reached, so the test stops there.
  if (fs::exists("/usr/lib/wine/wine64")) {
    const EnvironmentEntry entry("TOCATA_WINE_LOADER", nullptr);
    EXPECT_EQ(findWineLoader(), fs::path("/usr/lib/wine/wine64"));
    GTEST_SKIP() << "the system loader is installed: PATH is not searched";
  }
  ScratchDir dir;
  const EnvironmentEntry entry("TOCATA_WINE_LOADER", nullptr);
  // PATH holds only the scratch folder, so no other Wine on the machine can be found.
  const EnvironmentEntry path("PATH", dir.path().c_str());
  EXPECT_EQ(findWineLoader(), fs::path());
  program(dir / "wine");
  EXPECT_EQ(findWineLoader(), dir / "wine");
  // Once both exist, wine64 is chosen over wine.
  program(dir / "wine64");
  EXPECT_EQ(findWineLoader(), dir / "wine64");
}

// Only the link lies in bin, so the server is found beside the file the link resolves to.
TEST(WineLoader, TheServerBesideTheLoaderThroughItsLink) {
  ScratchDir dir;
  fs::create_directories(dir / "lib" / "wine");
  const fs::path loader = program(dir / "lib" / "wine" / "wine64");
  const fs::path server = program(dir / "lib" / "wine" / "wineserver");
  fs::create_directory(dir / "bin");
  fs::create_symlink(loader, dir / "bin" / "wine64");
  EXPECT_EQ(findWineServer(dir / "bin" / "wine64"), server);
  const EnvironmentEntry path("PATH", (dir / "bin").c_str());
  // PATH now lists bin, yet a missing loader still gives no server.
  EXPECT_EQ(findWineServer(dir / "bin" / "missing"), fs::path());
}

// The 64-bit name stays set for the whole test; the 32-bit one is set only in the inner block.
TEST(WineLoader, A32BitProgramGetsThe32BitLoaderAndNoOtherOne) {
  using tocata::platform::findWineLoaderFor;
  using tocata::platform::WindowsMachine;
  ScratchDir dir;
  const fs::path loader64 = program(dir / "wine64");
  const fs::path loader32 = program(dir / "wine");
  const EnvironmentEntry named64("TOCATA_WINE_LOADER", loader64.c_str());
  {
    const EnvironmentEntry named32("TOCATA_WINE32_LOADER", loader32.c_str());
    struct Case {
      WindowsMachine machine;
      fs::path found;
    } cases[] = {
        {WindowsMachine::x86_64, loader64},
        {WindowsMachine::x86, loader32},
        {WindowsMachine::other, {}},
        {WindowsMachine::notWindows, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(findWineLoaderFor(c.machine), c.found) << static_cast<int>(c.machine);
  }
  // Without its 32-bit part, Wine runs no 32-bit program: the 64-bit loader never stands in.
  {
    // The named 32-bit loader is missing, and the 64-bit one, though named and present, is not
    // returned instead.
    const EnvironmentEntry missing32("TOCATA_WINE32_LOADER", (dir / "missing").c_str());
    EXPECT_EQ(findWineLoaderFor(WindowsMachine::x86), fs::path());
  }
  // Unnamed: Debian's wine32 loader or none; "wine" on PATH is not taken.
  const EnvironmentEntry unnamed32("TOCATA_WINE32_LOADER", nullptr);
  // PATH holds dir, where "wine" exists, yet only the system path decides the result.
  const EnvironmentEntry path("PATH", dir.path().c_str());
  const fs::path system32 = "/usr/lib/wine/wine";
  EXPECT_EQ(findWineLoaderFor(WindowsMachine::x86), fs::exists(system32) ? system32 : fs::path());
}
