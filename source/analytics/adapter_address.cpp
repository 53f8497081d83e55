/*
 * Picks the adapter address text by trying the cards in three passes and returning the first text
 * that formatAdapterAddress does not reject, or empty when no pass finds one; permanent addresses
 * come from an optional lookup.
 */
#include "analytics/adapter_address.h"

#include <cstdio>

namespace tocata::analytics {
namespace {

constexpr int kEthernet = 1;    // ARPHRD_ETHER
constexpr int kIeee1394 = 24;   // ARPHRD_IEEE1394

std::string permanentText(const AdapterSources& sources, const std::string& name) {
  // With no lookup given, every card counts as having no permanent address.
  if (!sources.permanentAddress) return {};
  auto address = sources.permanentAddress(name);
  return address ? formatAdapterAddress(*address) : std::string();
}

}  // namespace

std::string formatAdapterAddress(const platform::HardwareAddress& a) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  const std::string out(text);
  // In the 17-character text the zero pattern can only match at the start, so it rejects an
  // address whose first five bytes are zero, e.g. 00:00:00:00:00:1F.
  if (out == "FF:FF:FF:FF:FF:FF" || out.find("00:00:00:00:00:") != std::string::npos) return {};
  return out;
}

std::string chooseAdapterAddress(const AdapterSources& sources) {
  for (const auto& card : sources.cards) {
    if (card.isVirtual || card.hardwareType == kIeee1394) continue;
    if (auto text = permanentText(sources, card.name); !text.empty()) return text;
  }
  if (!sources.hostIPv4.empty()) {
    for (const auto& card : sources.cards) {
      if (card.hardwareType != kEthernet || card.ipv4.empty() || card.ipv4.front() != sources.hostIPv4) continue;
      if (auto text = permanentText(sources, card.name); !text.empty()) return text;
      if (card.address) {
        if (auto text = formatAdapterAddress(*card.address); !text.empty()) return text;
      }
    }
  }
  for (const auto& card : sources.cards) {
    if (card.hardwareType != kEthernet || !card.address) continue;
    if (auto text = formatAdapterAddress(*card.address); !text.empty()) return text;
  }
  return {};
}

AdapterSources systemAdapterSources() {
  // Queried anew on each call; nothing is cached.
  return {platform::networkCards(), platform::hostIPv4Address(), &platform::permanentAddress};
}

}  // namespace tocata::analytics
