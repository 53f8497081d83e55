/*
 * Gathers the header's device values from the platform layer on each call, and hashes an adapter
 * address text, or a tick count when that text is too short, into the device identity.
 */
#include "analytics/device_description.h"

#include "analytics/adapter_address.h"
#include "analytics/locale_names.h"
#include "analytics/sha1.h"
#include "platform/device_info.h"
#include "platform/window_state.h"
#include "platform/text.h"

#ifndef TOCATA_EXECUTABLE_FILE_VERSION
#define TOCATA_EXECUTABLE_FILE_VERSION "0.0.0.0"
#endif

namespace tocata::analytics {

DeviceDescription describeDevice() {
  DeviceDescription d;
  const platform::OsRelease os = platform::osRelease();
  d.os = os.name;
  d.osVersion = os.version;
  // Any battery present makes the model Laptop.
  d.model = platform::batteryPresent() ? "Laptop" : "Desktop";
  d.macAddress = chooseAdapterAddress(systemAdapterSources());
  const platform::ScreenSize screen = platform::screenSize();
  d.resolution = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  const LocaleNames names = localeNamesForLcid(lcidForLocale(platform::localeLanguageTerritory()));
  d.language = names.language;
  d.country = names.country;
  return d;
}

std::string deviceIdentity(const std::string& adapterAddress, std::uint32_t tickCount) {
  const std::u16string wide = platform::utf8ToUtf16(adapterAddress);
  // An empty text, as when every adapter was rejected, falls through to the tick count; e.g.
  // AA:BB:CC:DD:EE:FF is 17 characters, so 34 bytes are hashed.
  if (wide.size() > 3) {
    std::string bytes;
    for (char16_t c : wide) {
      // Low byte, then high byte: UTF-16 little-endian.
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return upperHex(sha1(bytes.data(), bytes.size()));
  }
  std::uint8_t tick[4];
  // Low byte first.
  for (int i = 0; i < 4; ++i) tick[i] = static_cast<std::uint8_t>(tickCount >> (8 * i));
  return upperHex(sha1(tick, sizeof tick));
}

std::string executableVersionText() { return TOCATA_EXECUTABLE_FILE_VERSION; }

}  // namespace tocata::analytics
