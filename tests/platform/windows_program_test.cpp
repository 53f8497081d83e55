// A Windows program is known by its PE signature, whatever its name; everything else is not one.
#include "platform/windows_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_paths.h"
#include "support/windows_stand_ins.h"

namespace fs = std::filesystem;
using tocata::platform::isWindowsProgram;
using tocata::test::ScratchDir;

namespace {

// A 64-byte "MZ" header naming `offset` as the place of the PE signature, then `rest`.
std::string dosHeader(std::uint32_t offset, const std::string& rest) {
  // Sixty-four zero bytes; only the "MZ" at 0 and the four offset bytes at 0x3C are set.
  std::string bytes(64, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // Writes the offset lowest byte first: 64 becomes 40 00 00 00 at 0x3C..0x3F, so a `rest` that
  // begins with the signature sits exactly where the header points.
  for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
  return bytes + rest;
}

// The temporary stream closes at the end of the statement, so the whole file is on disk before it
// is checked.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(WindowsProgram, KnownByThePeSignatureNeverByTheName) {
  const fs::path setup = tocata::test::windowsSetupPath();
  ASSERT_TRUE(fs::exists(setup)) << tocata::test::kWindowsStandInsMissing;
  ScratchDir dir;
  const std::string real = tocata::test::readFile(setup);
  // The length is given because a literal would otherwise end at its first NUL.
  const std::string pe("PE\0\0", 4);
  // Each case is written under its own name and expects `windows`; the broken headers cut the file
  // at 40 bytes (before the offset), point 4096 bytes into a 68-byte file, or end one byte into
  // the signature.
  struct Case {
    const char* name;
    std::string bytes;
    bool windows;
  } cases[] = {
      {"TocataSetup-1.0.exe", real, true},
      {"no-extension", real, true},  // the name never decides
      {"just-enough", dosHeader(64, pe), true},
      {"script.exe", "#!/bin/sh\necho MZ\n", false},
      {"elf.exe", tocata::test::readFile("/proc/self/exe"), false},
      {"empty.exe", "", false},
      {"mz-only.exe", "MZ", false},
      {"truncated-header.exe", dosHeader(64, pe).substr(0, 40), false},
      {"offset-past-end.exe", dosHeader(4096, pe), false},
      {"signature-cut-at-end.exe", dosHeader(64, std::string("PE\0", 3)), false},
      {"offset-beyond-4-gib.exe", dosHeader(0xFFFFFFFFu, pe), false},
      {"dos-program.exe", dosHeader(64, "NE\0\0"), false},
      {"pe-without-mz.exe", "ZM" + dosHeader(64, pe).substr(2), false},
  };
  for (const auto& c : cases) {
    write(dir / c.name, c.bytes);
    // The case name labels any failure.
    EXPECT_EQ(isWindowsProgram(dir / c.name), c.windows) << c.name;
  }
  // Nothing that is not a regular file is one, and a link is followed to its file.
  fs::create_directory(dir / "folder.exe");
  EXPECT_FALSE(isWindowsProgram(dir / "folder.exe"));
  EXPECT_FALSE(isWindowsProgram(dir / "missing.exe"));
  fs::create_symlink(dir / "TocataSetup-1.0.exe", dir / "link");
  EXPECT_TRUE(isWindowsProgram(dir / "link"));
}

TEST(WindowsProgram, TheMachineFieldTellsA32BitProgramFromA64BitOne) {
  using tocata::platform::WindowsMachine;
  using tocata::platform::windowsProgramMachine;
  ASSERT_TRUE(fs::exists(tocata::test::windowsSetupPath())) << tocata::test::kWindowsStandInsMissing;
  ASSERT_TRUE(fs::exists(tocata::test::windowsSetup32Path()))
      << "the 32-bit Windows stand-in is not built: install g++-mingw-w64-i686-posix (scripts/install-deps), then "
         "reconfigure and build the target windows-stand-ins";
  ScratchDir dir;
  const std::string pe("PE\0\0", 4);
  struct Case {
    const char* name;
    std::string bytes;
    // The expected value: notWindows wherever there is no PE signature, and other for a PE file
    // whose machine field is missing, cut short or not one of the two known values.
    WindowsMachine machine;
  } cases[] = {
      {"setup64.exe", tocata::test::readFile(tocata::test::windowsSetupPath()), WindowsMachine::x86_64},
      {"setup32.exe", tocata::test::readFile(tocata::test::windowsSetup32Path()), WindowsMachine::x86},
      {"i386.exe", dosHeader(64, pe + std::string("\x4c\x01", 2)), WindowsMachine::x86},
      {"amd64.exe", dosHeader(64, pe + std::string("\x64\x86", 2)), WindowsMachine::x86_64},
      {"arm64.exe", dosHeader(64, pe + std::string("\x64\xaa", 2)), WindowsMachine::other},
      {"byte-swapped.exe", dosHeader(64, pe + std::string("\x01\x4c", 2)), WindowsMachine::other},
      {"machine-cut-short.exe", dosHeader(64, pe + std::string("\x4c", 1)), WindowsMachine::other},
      {"no-machine.exe", dosHeader(64, pe), WindowsMachine::other},
      {"script.exe", "#!/bin/sh\n", WindowsMachine::notWindows},
      {"dos-program.exe", dosHeader(64, std::string("NE\0\0\x4c\x01", 6)), WindowsMachine::notWindows},
  };
  for (const auto& c : cases) {
    write(dir / c.name, c.bytes);
    // The table's own cases show that two bytes in the other order give other, not x86.
    EXPECT_EQ(windowsProgramMachine(dir / c.name), c.machine) << c.name;
  }
}
