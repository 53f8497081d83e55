#pragma once
// Inside source/platform/windows/ only: what ChildProcess and launchDetached share to start a
// program from an argument array.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tocata::platform::windows {

// The command line from which the Microsoft C runtime (and CommandLineToArgvW) gives the
// program back exactly `argv` (UTF-8). argv[0] is always quoted and never escaped, as the
// runtime reads it up to the next quote; an argument holding no blank, tab, line end or quote
// and not empty goes as it is; any other is quoted, a quote inside it escaped with a backslash
// and the backslashes right before a quote (or the closing quote) doubled.
std::wstring commandLine(const std::vector<std::string>& argv);

struct StartRequest {
  std::filesystem::path program;
  std::vector<std::string> argv;         // argv[0] included; empty passes the program's path
  std::filesystem::path workingDirectory;  // empty: this process's
  std::vector<std::string> environment;  // "NAME=VALUE" entries replacing inherited ones
  HANDLE input = nullptr;                // the child's standard handles (inheritable)
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  DWORD creationFlags = 0;
};

// CreateProcessW with only the three standard handles inherited. The process information, or
// false with "cannot run PROGRAM: REASON" in `error`.
bool startProcess(const StartRequest& request, PROCESS_INFORMATION& started, std::string& error);

// The null device, inheritable, for reading and writing.
HANDLE openNullDevice();

}  // namespace tocata::platform::windows
