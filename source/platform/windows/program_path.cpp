#include "platform/program_path.h"

#include <windows.h>

#include <vector>

#include "platform/environment.h"
#include "platform/file_path.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {

// The PATH folders in order, each tried with the name as given and with ".exe" added when it
// has no extension (as a shell finds "aria2c" for aria2c.exe); only a regular file counts.
std::filesystem::path findProgramOnPath(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return {};
  const std::string path = environmentVariable("PATH").value_or("");
  const std::filesystem::path file = narrowToPath(name);
  std::vector<std::filesystem::path> candidates = {file};
  if (!file.has_extension()) candidates.push_back(std::filesystem::path(file).concat(L".exe"));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      const std::filesystem::path folder = narrowToPath(path.substr(start, end - start));
      for (const auto& candidate : candidates) {
        const std::filesystem::path full = folder / candidate;
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return full;
      }
    }
    start = end + 1;
  }
  return {};
}

}  // namespace tocata::platform
