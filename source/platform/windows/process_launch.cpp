#include "platform/process_launch.h"

#include <windows.h>

#include "platform/windows/process_start.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {

int launchDetached(const std::filesystem::path& program, const std::vector<std::string>& argv, std::string& error,
                   const std::filesystem::path& workingDirectory) {
  windows::UniqueHandle nullDevice(windows::openNullDevice());
  windows::StartRequest request;
  request.program = program;
  request.argv = argv;
  request.workingDirectory = workingDirectory;
  request.input = nullDevice.get();
  request.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  request.error = ::GetStdHandle(STD_ERROR_HANDLE);
  // Out of any job this process is in (where the job allows), so it outlives the installer; a
  // Windows process needs no reaping, so its handles are simply closed.
  request.creationFlags = CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
  PROCESS_INFORMATION info{};
  if (!windows::startProcess(request, info, error)) {
    request.creationFlags = CREATE_NEW_PROCESS_GROUP;
    error.clear();
    if (!windows::startProcess(request, info, error)) return 0;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(info.dwProcessId);
}

std::string replaceProcess(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  // Windows cannot put another program in this process: the program runs as a child with this
  // process's standard handles, and this process ends with its exit code when it ends.
  windows::StartRequest request;
  request.program = program;
  request.argv = argv;
  request.input = ::GetStdHandle(STD_INPUT_HANDLE);
  request.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  request.error = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::string error;
  if (!windows::startProcess(request, info, error)) return error;
  ::CloseHandle(info.hThread);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::ExitProcess(code);
}

}  // namespace tocata::platform
