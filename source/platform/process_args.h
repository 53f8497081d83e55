#pragma once
// The process's argument list, program path first, as UTF-16 text.
#include <string>
#include <vector>

namespace tocata::platform {

// Records argv from main(); the bytes are decoded from the locale's character set.
void setProcessArguments(int argc, const char* const* argv);

// The argument list. When main() recorded none it is read from /proc/self/cmdline; a failed
// read leaves it empty and the next call tries again.
std::vector<std::u16string> processArguments();

}  // namespace tocata::platform
