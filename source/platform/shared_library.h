#pragma once
// A shared library loaded at run time.
#include <filesystem>
#include <string>

namespace tocata::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Unloads the library. Keep it loaded while anything it gave out is in use.
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the file at `path` (a path, never searched for in the library path). Returns false
  // with the loader's message in `error`.
  bool open(const std::filesystem::path& path, std::string& error);
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;
  bool isOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace tocata::platform
