/*
 * Builds the display name and dotted version text of a Windows release from its numbers: a base
 * name picked by major, minor and build, then suffixes for bitness, edition, Media Center and
 * service pack.
 */
#include "analytics/windows_os_name.h"

namespace tocata::analytics {
namespace {

// Only major 6 is split by minor and build; any other major but 10 falls back to its numbers, e.g.
// major 5, minor 1, build 2600 gives "Windows NT v5.1.2600".
std::string baseName(const WindowsVersion& v) {
  if (v.major == 6) {
    switch (v.minor) {
      case 0: return v.productType == 1 ? "Windows Vista" : "Windows Server 2008";
      case 1: return v.build == 6801 ? "Windows 7 preBeta build M3 PDC 2008" : "Windows 7";
      case 2:
        if (v.build == 7867) return "Windows 8 Milestone1";
        if (v.build >= 7910 && v.build <= 7947) return "Windows 8 Milestone2";
        if (v.build == 7955) return "Windows 8 Milestone3";
        return "Windows 8";
      case 3: return "Windows 8.1";
      case 4: return "Windows 10";
      default: return "Windows NT v6";
    }
  }
  if (v.major == 10) return "Windows 10";
  return "Windows NT v" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

}  // namespace

std::string windowsOsName(const WindowsVersion& v) {
  std::string name = baseName(v);
  const bool modern = v.major == 6 || v.major == 10;
  if (modern) name += v.x64 ? " 64bits" : " 32bits";
  // Edition words go on 6.0 to 6.2 and on unknown 6.x minors only; e.g. 6.2 build 9200, x64,
  // product type 3 gives "Windows 8 64bits Home Premium".
  if (v.major == 6 && v.minor != 3 && v.minor != 4) {
    if (v.productType == 1) name += " Ultimate";
    if (v.productType == 2) name += " Home Basic";
    if (v.productType == 3) name += " Home Premium";
  }
  if (modern && v.mediaCenter) name += "( Media Center)";
  if (v.servicePackMajor != 0) name += " Service Pack " + std::to_string(v.servicePackMajor);
  if (v.servicePackMinor != 0) name += std::to_string(v.servicePackMinor);
  return name;
}

std::string windowsOsVersion(const WindowsVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

}  // namespace tocata::analytics
