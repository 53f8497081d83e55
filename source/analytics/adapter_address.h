#pragma once
// The adapter address text of the device description, chosen from Linux sources by
// three steps:
//  1. network cards in index order, skipping virtual devices and FireWire ones (cards whose
//     descriptions contain "virtual" or "1394"): the first card with a usable permanent
//     address;
//  2. the Ethernet card whose first IPv4 address is the host name's address: its permanent
//     address, else its current one;
//  3. the first Ethernet card whose current address is usable.
// An address is unusable (empty) when it is FF:FF:FF:FF:FF:FF or contains "00:00:00:00:00:".
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_info.h"

namespace tocata::analytics {

// "%02X:%02X:%02X:%02X:%02X:%02X", or empty when the address is rejected.
std::string formatAdapterAddress(const platform::HardwareAddress& address);

struct AdapterSources {
  std::vector<platform::NetworkCard> cards;  // in index order
  std::string hostIPv4;
  std::function<std::optional<platform::HardwareAddress>(const std::string& name)> permanentAddress;
};

std::string chooseAdapterAddress(const AdapterSources& sources);

// The sources of this machine.
AdapterSources systemAdapterSources();

}  // namespace tocata::analytics
