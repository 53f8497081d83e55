# Cross-compiling the Windows programs on Debian with mingw-w64 (the posix thread model, which
# std::thread and std::mutex need). TOCATA_WINDOWS_DEPS names the prefix that scripts/windows-deps
# fills with the cross-built libraries; only it and the compiler's own root are searched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOCATA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOCATA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOCATA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOCATA_MINGW_TRIPLE}-windres)
set(TOCATA_WINDOWS_DEPS "" CACHE PATH "Prefix holding the cross-built Windows libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${TOCATA_MINGW_TRIPLE} ${TOCATA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run under Wine's 64-bit loader; scripts/test-windows gives it a private prefix and home.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
