#pragma once
// The naming rules for Windows versions, kept as a pure function for a Windows build
// (the Linux build describes the distribution instead; see docs/analytics.md).
#include <string>

namespace tocata::analytics {

struct WindowsVersion {
  int major = 0, minor = 0, build = 0;
  int productType = 0;  // 1 workstation, 2 domain controller, 3 server (the structure's byte)
  int servicePackMajor = 0, servicePackMinor = 0;
  bool x64 = false;          // native processor architecture 9
  bool mediaCenter = false;  // SM_MEDIACENTER
};

// The name ("Windows 7 64bits Ultimate Service Pack 1") and the version text ("6.1.7601").
std::string windowsOsName(const WindowsVersion& v);
std::string windowsOsVersion(const WindowsVersion& v);

}  // namespace tocata::analytics
