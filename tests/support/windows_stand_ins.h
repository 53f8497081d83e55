#pragma once
// The Windows stand-ins cross-compiled from tools/mirror/windows/ (target windows-stand-ins).
#include <filesystem>

#include "support/test_paths.h"

namespace tocata::test {

// The setup program (the platform program appended to it) and the platform program.
inline std::filesystem::path windowsSetupPath() { return binaryDir() / "bin" / "windows-setup.exe"; }
inline std::filesystem::path windowsPlatformPath() { return binaryDir() / "bin" / "windows-platform.exe"; }
// The setup program built for 32-bit Windows (i686), the 32-bit platform program appended.
inline std::filesystem::path windowsSetup32Path() { return binaryDir() / "bin" / "windows-setup32.exe"; }

inline constexpr const char* kWindowsStandInsMissing =
    "the Windows stand-ins are not built: install g++-mingw-w64-x86-64-posix (scripts/install-deps), then "
    "reconfigure and build the target windows-stand-ins";

}  // namespace tocata::test
