/*
 * Tells which processor a Windows program is built for by reading its PE header through Win32.
 * windowsProgramMachine opens the path with links followed and refuses anything but a regular
 * file. It checks "MZ", takes the 32-bit offset at 0x3C, checks "PE\0\0" there, then maps the
 * Machine field after it. isWindowsProgram is true for every result but notWindows.
 */
#include "platform/windows_program.h"

#include <windows.h>

#include <cstdint>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {
namespace {

bool readAt(HANDLE file, unsigned char* buffer, DWORD size, std::uint64_t offset) {
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    // A zero-byte read means the file ended before size bytes arrived, so a short file fails
    // instead of looping.
    if (!::ReadFile(file, buffer + done, size - done, &got, &at) || got == 0) return false;  // error or short
    done += got;
  }
  return true;
}

}  // namespace

bool isWindowsProgram(const std::filesystem::path& path) {
  return windowsProgramMachine(path) != WindowsMachine::notWindows;
}

WindowsMachine windowsProgramMachine(const std::filesystem::path& path) {
  DWORD error = 0;
  windows::UniqueHandle file(windows::openPath(path, GENERIC_READ, OPEN_EXISTING, 0, windows::AtName::follow, error));
  if (!file || !windows::isRegularFile(file.get())) return WindowsMachine::notWindows;
  unsigned char header[64];
  if (!readAt(file.get(), header, sizeof header, 0) || header[0] != 'M' || header[1] != 'Z') {
    return WindowsMachine::notWindows;
  }
  const std::uint32_t offset = header[0x3C] | (header[0x3D] << 8) | (header[0x3E] << 16) |
                               (static_cast<std::uint32_t>(header[0x3F]) << 24);
  unsigned char signature[6];
  if (!readAt(file.get(), signature, 4, offset) || signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 ||
      signature[3] != 0) {
    return WindowsMachine::notWindows;
  }
  // The signature matched but the Machine field is cut off, so this is still a Windows program, of
  // unknown processor.
  if (!readAt(file.get(), signature + 4, 2, static_cast<std::uint64_t>(offset) + 4)) return WindowsMachine::other;
  const unsigned machine = signature[4] | (signature[5] << 8);
  if (machine == 0x14c) return WindowsMachine::x86;
  if (machine == 0x8664) return WindowsMachine::x86_64;
  return WindowsMachine::other;
}

}  // namespace tocata::platform
