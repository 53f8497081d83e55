#include "platform/device_info.h"

// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ntddndis.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/windows/wide_text.h"

namespace tocata::platform {
namespace {

// The ARPHRD_* numbers the header speaks of, for the interface types Windows names.
constexpr int kArpEthernet = 1;
constexpr int kArpIeee1394 = 24;
constexpr int kArpLoopback = 772;
constexpr int kArpIeee80211 = 801;
constexpr int kArpNone = 0xFFFE;

int arpTypeOf(IFTYPE type) {
  switch (type) {
    case IF_TYPE_ETHERNET_CSMACD: return kArpEthernet;
    case IF_TYPE_IEEE1394: return kArpIeee1394;
    case IF_TYPE_SOFTWARE_LOOPBACK: return kArpLoopback;
    // A wireless card is no Ethernet card here, as in Windows' own adapter list (type 71, not 6).
    case IF_TYPE_IEEE80211: return kArpIeee80211;
    default: return kArpNone;
  }
}

// The version as the system itself reports it: RtlGetVersion is not subject to the
// compatibility shims that make GetVersionEx answer an older version.
bool systemVersion(OSVERSIONINFOEXW& info) {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  static const auto function = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  info = {};
  info.dwOSVersionInfoSize = sizeof info;
  return function != nullptr && function(&info) == 0;
}

// "Windows 7 64bits Ultimate Service Pack 1", "Windows 10 64bits" (also for the systems that
// report major version 10 under a newer marketing name), "Windows NT v5.1.2600".
std::string windowsName(const OSVERSIONINFOEXW& v) {
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion, build = v.dwBuildNumber;
  std::string name;
  if (major == 6) {
    if (minor == 0) {
      name = v.wProductType == VER_NT_WORKSTATION ? "Windows Vista" : "Windows Server 2008";
    } else if (minor == 1) {
      name = build == 6801 ? "Windows 7 preBeta build M3 PDC 2008" : "Windows 7";
    } else if (minor == 2) {
      if (build == 7867) {
        name = "Windows 8 Milestone1";
      } else if (build >= 7910 && build <= 7947) {
        name = "Windows 8 Milestone2";
      } else if (build == 7955) {
        name = "Windows 8 Milestone3";
      } else {
        name = "Windows 8";
      }
    } else if (minor == 3) {
      name = "Windows 8.1";
    } else if (minor == 4) {
      name = "Windows 10";
    } else {
      name = "Windows NT v6";
    }
  } else if (major == 10) {
    name = "Windows 10";
  } else {
    name = "Windows NT v" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  }
  if (major == 6 || major == 10) {
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    name += system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? " 64bits" : " 32bits";
    if (major == 6 && minor != 3 && minor != 4) {
      switch (v.wProductType) {
        case 1: name += " Ultimate"; break;
        case 2: name += " Home Basic"; break;
        case 3: name += " Home Premium"; break;
        default: break;
      }
    }
    if (::GetSystemMetrics(SM_MEDIACENTER) != 0) name += "( Media Center)";
  }
  if (v.wServicePackMajor != 0) {
    name += " Service Pack " + std::to_string(v.wServicePackMajor);
    if (v.wServicePackMinor != 0) name += std::to_string(v.wServicePackMinor);
  }
  return name;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

// Winsock is started once for the process and left running until it ends: a host lookup may
// come from any thread at any time, and stopping it in between would break another caller's.
bool winsockStarted() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

OsRelease osRelease() {
  OsRelease out;
  OSVERSIONINFOEXW version{};
  if (!systemVersion(version)) return out;
  out.name = windowsName(version);
  out.version = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                std::to_string(version.dwBuildNumber);
  return out;
}

bool batteryPresent() {
  // 255 is "unknown": no battery the system can read.
  SYSTEM_POWER_STATUS status{};
  ::GetSystemPowerStatus(&status);
  return status.BatteryLifePercent != 255;
}

std::vector<NetworkCard> networkCards() {
  std::vector<NetworkCard> cards;
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the two calls: asked again while the buffer is too small.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    result = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return cards;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    NetworkCard card;
    card.name = a->AdapterName != nullptr ? a->AdapterName : "";
    card.index = static_cast<int>(a->IfIndex != 0 ? a->IfIndex : a->Ipv6IfIndex);
    card.hardwareType = arpTypeOf(a->IfType);
    // Windows keeps no folder of virtual devices: a virtual card says so in its description
    // ("Hyper-V Virtual Ethernet Adapter", "VirtualBox Host-Only Ethernet Adapter").
    const std::string description = a->Description != nullptr ? windows::narrow(a->Description) : "";
    card.isVirtual = lowerCase(description).find("virtual") != std::string::npos ||
                     a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL;
    if (a->PhysicalAddressLength == 6) {
      HardwareAddress address{};
      std::copy(a->PhysicalAddress, a->PhysicalAddress + 6, address.begin());
      card.address = address;
    }
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const SOCKADDR* socketAddress = u->Address.lpSockaddr;
      if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(socketAddress);
      if (auto text = dotted(in->sin_addr); !text.empty()) card.ipv4.push_back(std::move(text));
    }
    cards.push_back(std::move(card));
  }
  std::stable_sort(cards.begin(), cards.end(),
                   [](const NetworkCard& a, const NetworkCard& b) { return a.index < b.index; });
  return cards;
}

std::optional<HardwareAddress> permanentAddress(const std::string& name) {
  // The adapter's device "\\.\NAME" ("{GUID}"): a name that could reach any other device or
  // file is refused.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  windows::UniqueHandle device(::CreateFileW(windows::wide("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  if (!device) return std::nullopt;
  ULONG oid = OID_802_3_PERMANENT_ADDRESS;
  unsigned char answer[260] = {};
  DWORD returned = 0;
  if (!::DeviceIoControl(device.get(), IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, answer, sizeof answer,
                         &returned, nullptr) ||
      returned != 6) {
    return std::nullopt;
  }
  HardwareAddress out{};
  std::copy(answer, answer + 6, out.begin());
  return out;
}

std::string hostIPv4Address() {
  if (!winsockStarted()) return {};
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::string out = dotted(in->sin_addr);
  ::freeaddrinfo(found);
  return out;
}

std::string localeLanguageTerritory() {
  // The system's default locale, as the description of the machine (not the user's choice).
  const LCID locale = ::GetSystemDefaultLCID();
  wchar_t language[16] = {}, territory[16] = {};
  if (::GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, language, 16) == 0) return {};
  std::string out = windows::narrow(language);
  if (::GetLocaleInfoW(locale, LOCALE_SISO3166CTRYNAME, territory, 16) != 0 && territory[0] != L'\0') {
    out += "_" + windows::narrow(territory);
  }
  return out;
}

}  // namespace tocata::platform
