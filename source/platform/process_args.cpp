/*
 * Keeps the argument list that main() recorded under a mutex, falling back to reading it from
 * /proc.
 */
#include "platform/process_args.h"

#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "platform/thread_annotations.h"

namespace tocata::platform {
namespace {

platform::Mutex gMutex;
std::vector<std::u16string> gArguments GUARDED_BY(gMutex);

// Splits the NUL-separated bytes, so "a\0b\0" gives {"a","b"}. The final NUL ends the loop without
// adding an empty entry, but "a\0\0b" keeps an empty middle one.
std::vector<std::u16string> readProcCmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return {};
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(localeToUtf16(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

}  // namespace

void setProcessArguments(int argc, const char* const* argv) {
  std::vector<std::u16string> list;
  // Decodes before taking the lock, so the lock is held only for the swap. With argc 0 the list
  // stays empty and the /proc fallback applies.
  for (int i = 0; i < argc; ++i) list.push_back(localeToUtf16(argv[i] ? argv[i] : ""));
  platform::MutexLock lock(gMutex);
  gArguments = std::move(list);
}

std::vector<std::u16string> processArguments() {
  platform::MutexLock lock(gMutex);
  if (gArguments.empty()) gArguments = readProcCmdline();
  return gArguments;
}

}  // namespace tocata::platform
