#pragma once
// Finding Wine, which runs the platform's Windows programs.
#include <filesystem>

#include "platform/windows_program.h"

namespace tocata::platform {

// The package that provides Wine's loader, named to a user who has none.
inline constexpr const char* kWinePackage = "wine64";

// Wine's loader: the program named by TOCATA_WINE_LOADER when that is set and not empty (then
// nothing else is looked at, so a test can stand for a machine without Wine), else
// /usr/lib/wine/wine64 (Debian's wine64: it starts programs without the warning about the
// missing 32-bit part), else "wine64" or "wine" on PATH. Only a regular file this process may
// execute counts; empty when there is none.
std::filesystem::path findWineLoader();

// The packages that provide Wine for 32-bit Windows programs on Debian, named to a user who has
// none: the i386 build of Wine and the loader that starts it.
inline constexpr const char* kWine32Packages = "wine32:i386 (after \"dpkg --add-architecture i386\" and \"apt update\")";

// Wine's loader for 32-bit (x86) programs: the program named by TOCATA_WINE32_LOADER when that
// is set and not empty (then nothing else is looked at), else /usr/lib/wine/wine (Debian's
// wine32). Debian's wine64 alone runs only 64-bit programs; "wine" on PATH is not taken, as on
// Debian it is a wrapper that is there without the 32-bit part. Empty when there is none.
std::filesystem::path findWine32Loader();

// The loader that runs a program built for `machine`: findWineLoader() for x86-64,
// findWine32Loader() for x86; empty for anything else.
std::filesystem::path findWineLoaderFor(WindowsMachine machine);

// The processor of `program` when it runs through Wine here: windowsProgramMachine(program) on
// Linux; notWindows for every program on Windows, which runs its own programs itself.
WindowsMachine wineMachineOf(const std::filesystem::path& program);

// The wineserver that goes with `loader`: "wineserver" beside it (the link to it resolved),
// else on PATH; empty when there is none.
std::filesystem::path findWineServer(const std::filesystem::path& loader);

}  // namespace tocata::platform
