#pragma once
// Finding a program the way a shell does, through the PATH variable.
#include <filesystem>
#include <string_view>

namespace tocata::platform {

// The first PATH folder's `name` that is a regular file this process may execute (links
// followed); PATH unset means "/usr/local/bin:/usr/bin:/bin", and empty entries are skipped.
// Empty when there is none, or when `name` is empty or holds a "/".
std::filesystem::path findProgramOnPath(std::string_view name);

}  // namespace tocata::platform
