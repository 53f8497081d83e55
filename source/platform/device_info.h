#pragma once
// What the machine says about itself, for the analytics device description: the distribution
// and kernel, batteries, network cards and the user's locale. Every function answers from the
// live system; a source that cannot be read gives an empty answer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tocata::platform {

struct OsRelease {
  std::string name;     // PRETTY_NAME of /etc/os-release (else NAME, else "Linux")
  std::string version;  // the kernel release from uname, as "major.minor.patch" when it has those
};
OsRelease osRelease();

// True when /sys/class/power_supply lists a system battery (type "Battery", not a peripheral's).
bool batteryPresent();

using HardwareAddress = std::array<std::uint8_t, 6>;

struct NetworkCard {
  std::string name;                        // interface name, e.g. "eth0"
  int index = 0;                           // interface index
  bool isVirtual = false;                  // lives under /sys/devices/virtual (lo, bridges, veth, tun...)
  int hardwareType = 0;                    // ARPHRD_* from /sys/class/net/NAME/type (1: Ethernet)
  std::optional<HardwareAddress> address;  // current address, when it has a 6-byte one
  std::vector<std::string> ipv4;           // its IPv4 addresses, dotted
};

// Every interface in /sys/class/net, in index order.
std::vector<NetworkCard> networkCards();

// The permanent (factory) address of an interface (ethtool's ETHTOOL_GPERMADDR); nothing when
// the driver does not report one of 6 bytes.
std::optional<HardwareAddress> permanentAddress(const std::string& name);

// The first IPv4 address the host's own name resolves to; empty when it resolves to none.
std::string hostIPv4Address();

// The user's locale as "language_TERRITORY" (e.g. "en_US"), from LC_ALL, LC_MESSAGES or LANG;
// just the language when there is no territory; empty for the C and POSIX locales.
std::string localeLanguageTerritory();

}  // namespace tocata::platform
