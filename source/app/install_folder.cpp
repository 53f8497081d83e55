#include "app/install_folder.h"

#include <filesystem>

#include "core/flavour.h"
#include "platform/text.h"

namespace tocata::app {
namespace fs = std::filesystem;

std::u16string installFolderFor(const std::u16string& requested) {
  const fs::path path(platform::utf16ToLocale(requested));
  if (path.empty() || path.has_relative_path()) return requested;
  const char16_t* name = core::isProd()    ? u"Stoneharbor"
                         : core::isQ9Uat() ? u"Stoneharbor Preview"
                         : core::isQx()    ? u"arenaplay"
                                           : u"Tocata Preview";
  return platform::localeToUtf16((path / platform::utf16ToLocale(name)).string());
}

bool validateAndCreateInstallFolder(const std::u16string& folder, std::string& error) {
  std::u16string trimmed = folder;
  while (trimmed.size() > 1 && (trimmed.back() == u'/' || trimmed.back() == u'\\')) trimmed.pop_back();
  if (trimmed.empty()) {
    error = "no installation folder was given";
    return false;
  }
  if (trimmed.find_first_of(u"\"*?<>") != std::u16string::npos) {
    error = "the folder name may not contain any of \" * ? < >";
    return false;
  }
  if (size_t drive = trimmed.find(u":\\"); drive != std::u16string::npos &&
                                           trimmed.find(u':', drive + 2) != std::u16string::npos) {
    error = "the folder name has a second ':'";
    return false;
  }
  const fs::path path(platform::utf16ToLocale(trimmed));
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  if (fs::exists(path, ec)) {
    error = path.string() + " exists and is not a folder";
    return false;
  }
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path)) {
    error = "cannot create " + path.string() + ": " + (ec ? ec.message() : std::string("unknown error"));
    return false;
  }
  return true;
}

}  // namespace tocata::app
