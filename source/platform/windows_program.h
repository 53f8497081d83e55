#pragma once
// Knowing a Windows program by its content: the PE signature, never the file's name.
#include <filesystem>

namespace tocata::platform {

// Whether `path` is a regular file (links followed) that starts with "MZ" and holds "PE\0\0"
// at the offset its header names (the 32-bit little-endian field at byte 0x3C). A file that
// cannot be read, is too short, or names an offset past its end is not one; such a program
// keeps being started directly.
bool isWindowsProgram(const std::filesystem::path& path);

// The processor a Windows program is built for, from its COFF header's Machine field (the 16-bit
// little-endian field right after "PE\0\0"): 0x14c is i386 (x86), 0x8664 x86-64, anything else
// (ARM, ...) or a header cut short there is `other`; notWindows when isWindowsProgram is false.
enum class WindowsMachine { notWindows, x86, x86_64, other };
WindowsMachine windowsProgramMachine(const std::filesystem::path& path);

}  // namespace tocata::platform
