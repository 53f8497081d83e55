#pragma once
// Finding Wine, which runs the platform's Windows programs.
#include <filesystem>

namespace tocata::platform {

// The package that provides Wine's loader, named to a user who has none.
inline constexpr const char* kWinePackage = "wine64";

// Wine's loader: the program named by TOCATA_WINE_LOADER when that is set and not empty (then
// nothing else is looked at, so a test can stand for a machine without Wine), else
// /usr/lib/wine/wine64 (Debian's wine64: it starts programs without the warning about the
// missing 32-bit part), else "wine64" or "wine" on PATH. Only a regular file this process may
// execute counts; empty when there is none.
std::filesystem::path findWineLoader();

// The wineserver that goes with `loader`: "wineserver" beside it (the link to it resolved),
// else on PATH; empty when there is none.
std::filesystem::path findWineServer(const std::filesystem::path& loader);

}  // namespace tocata::platform
