# The Windows programs (cross-built with mingw-w64, cmake/toolchain-mingw-w64.cmake): wide Windows
# interfaces, Windows 10 as the oldest system, and the compiler's own libraries linked in, so a
# program needs no DLL of the toolchain beside it.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)
