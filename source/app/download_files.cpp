#include "app/download_files.h"

#include <system_error>

namespace tocata::app {
namespace fs = std::filesystem;
namespace {

constexpr const char* kResumeSuffixes[] = {".cfg", ".aria2"};

fs::path withSuffix(const fs::path& path, const char* suffix) {
  fs::path named = path;
  named += suffix;
  return named;
}

}  // namespace

bool hasResumeRecord(const fs::path& download) {
  std::error_code ec;
  for (const char* suffix : kResumeSuffixes) {
    if (fs::exists(withSuffix(download, suffix), ec)) return true;
  }
  return false;
}

bool removeDownload(const fs::path& download) {
  bool ok = true;
  std::error_code ec;
  fs::remove(download, ec);
  ok = ok && !ec;
  for (const char* suffix : kResumeSuffixes) {
    fs::remove(withSuffix(download, suffix), ec);
    ok = ok && !ec;
  }
  return ok;
}

}  // namespace tocata::app
