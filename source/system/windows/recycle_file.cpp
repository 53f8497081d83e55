// The Recycle Bin on Windows: the shell's own delete with undo, which the user's Recycle Bin
// view can restore.
#include "system/recycle_file.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cerrno>

#include "system/windows/shell_support.h"

namespace tocata::system {

int recycleFile(const std::filesystem::path& path) {
  std::string problem;
  return recycleFile(path, problem);
}

int recycleFile(const std::filesystem::path& path, std::string& problem) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::exists(std::filesystem::symlink_status(absolute, ec))) {
    problem = "there is nothing at " + windows::pathText(path);
    return ENOENT;
  }
  // The shell takes a list of names, each ended by a NUL and the list by another.
  std::wstring names = absolute.native();
  names.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = names.c_str();
  // To the Recycle Bin, with no question, no progress window and no error window: the caller
  // says what went wrong.
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  const int result = ::SHFileOperationW(&operation);
  if (result != 0 || operation.fAnyOperationsAborted) {
    problem = "the Recycle Bin did not take " + windows::pathText(absolute) + " (shell code " + std::to_string(result) + ")";
    return EIO;
  }
  if (std::filesystem::exists(std::filesystem::symlink_status(absolute, ec))) {
    problem = "the Recycle Bin left " + windows::pathText(absolute) + " where it was";
    return EIO;
  }
  return 0;
}

}  // namespace tocata::system
