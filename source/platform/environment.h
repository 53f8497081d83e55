#pragma once
// The process environment and the executable's own location.
#include <filesystem>
#include <optional>
#include <string>

namespace tocata::platform {

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> environmentVariable(const char* name);

// The running executable's path (/proc/self/exe); empty when it cannot be read.
std::filesystem::path executablePath();

}  // namespace tocata::platform
