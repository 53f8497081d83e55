#include "platform/process_args.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/thread_annotations.h"

namespace tocata::platform {
namespace {

platform::Mutex gMutex;
std::vector<std::u16string> gArguments GUARDED_BY(gMutex);

}  // namespace

void setProcessArguments(int, const char* const*) {
  // main's narrow argv went through the ANSI code page and may have lost characters; the list
  // is always split from the UTF-16 command line instead.
}

std::vector<std::u16string> processArguments() {
  platform::MutexLock lock(gMutex);
  if (!gArguments.empty()) return gArguments;
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (list == nullptr) return {};
  for (int i = 0; i < count; ++i) {
    const std::wstring_view argument(list[i]);
    gArguments.emplace_back(argument.begin(), argument.end());
  }
  ::LocalFree(list);
  return gArguments;
}

}  // namespace tocata::platform
