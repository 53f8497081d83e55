#pragma once
// The device values of an upload header, from Linux sources. Computed again for every
// header; the device identity and the version text are kept by CAppInfo.
#include <cstdint>
#include <string>
#include <string_view>

namespace tocata::analytics {

// "devicePlatform" on Linux.
inline constexpr std::string_view kDevicePlatform = "Linux";

struct DeviceDescription {
  std::string os;          // "deviceOs": the distribution's name
  std::string osVersion;   // "deviceOsVersion": the kernel version
  std::string model;       // "Desktop", or "Laptop" when a battery is present
  std::string macAddress;  // "deviceMacAddr"
  std::string resolution;  // "%dx%d" of the window's screen, 0x0 without a window
  std::string language;    // "localeLanguage"
  std::string country;     // "localeCountry"
};

DeviceDescription describeDevice();

// The device identity from an adapter address text: SHA-1 over its UTF-16 bytes when it is
// longer than 3 characters, else over the 4 bytes of the tick count; 40 upper-case hex digits.
std::string deviceIdentity(const std::string& adapterAddress, std::uint32_t tickCount);

// The running executable's version, "%d.%d.%d.%d" (the project version compiled in).
std::string executableVersionText();

}  // namespace tocata::analytics
