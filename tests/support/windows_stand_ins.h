#pragma once
// The Windows stand-ins cross-compiled from tools/mirror/windows/ (target windows-stand-ins).
#include <filesystem>

#include "support/test_paths.h"

namespace tocata::test {

// The setup program (the platform program appended to it) and the platform program.
inline std::filesystem::path windowsSetupPath() { return binaryDir() / "bin" / "windows-setup.exe"; }
inline std::filesystem::path windowsPlatformPath() { return binaryDir() / "bin" / "windows-platform.exe"; }

inline constexpr const char* kWindowsStandInsMissing =
    "the Windows stand-ins are not built: install g++-mingw-w64-x86-64-posix (scripts/install-deps), then "
    "reconfigure and build the target windows-stand-ins";

}  // namespace tocata::test
