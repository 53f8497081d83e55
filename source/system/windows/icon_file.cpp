// Where an icon lives on Windows: ProgramData\Tocata\Icons\<name>.ico, one file for every size.
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include "system/icon_theme.h"
#include "system/windows/shell_support.h"

namespace tocata::system {

std::filesystem::path themeIconFile(std::string_view name, unsigned) {
  const auto data = windows::knownFolder(FOLDERID_ProgramData);
  if (data.empty()) return {};
  return data / L"Tocata" / L"Icons" / windows::pathOf(std::string(name) + ".ico");
}

}  // namespace tocata::system
