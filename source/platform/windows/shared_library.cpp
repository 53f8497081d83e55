#include "platform/shared_library.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace tocata::platform {

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

bool SharedLibrary::open(const std::filesystem::path& path, std::string& error) {
  if (handle_ != nullptr) return true;
  // A bare file name would make the loader search its path; anchor it to the folder given. The
  // library's own dependencies are looked for beside it first.
  const std::filesystem::path anchored = std::filesystem::absolute(path);
  handle_ = ::LoadLibraryExW(anchored.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (handle_ == nullptr) {
    error = "cannot load " + windows::narrow(anchored.native()) + ": " + windows::errorText(::GetLastError());
    return false;
  }
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ != nullptr
             ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name))
             : nullptr;
}

}  // namespace tocata::platform
