#include "platform/shared_library.h"

#include <dlfcn.h>

namespace tocata::platform {

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool SharedLibrary::open(const std::filesystem::path& path, std::string& error) {
  if (handle_ != nullptr) return true;
  // A bare file name would make dlopen search the library path; anchor it to the folder given.
  std::filesystem::path anchored = path;
  if (!anchored.has_parent_path()) anchored = std::filesystem::path(".") / anchored;
  handle_ = ::dlopen(anchored.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* message = ::dlerror();
    error = message != nullptr ? message : "cannot load " + anchored.string();
    return false;
  }
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace tocata::platform
