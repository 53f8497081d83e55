/*
 * Gathers facts about the running machine from files under /etc, /usr/lib and /sys, from uname,
 * getifaddrs, getaddrinfo and an ethtool ioctl, and from locale variables. Small local helpers
 * read a file's first line or whole text, parse a colon-separated hardware address and turn text
 * into an int. Nothing is kept between calls; an unreadable source gives an empty string, a zero
 * field, nullopt or false.
 */
#include "platform/device_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tocata::platform {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, which callers treat as not said; the line
// feed is not included.
std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// KEY=value or KEY="value" from an os-release file.
std::string osReleaseValue(const std::string& text, const std::string& key) {
  // Returns the value from the first line that starts with KEY=, so a later duplicate is ignored;
  // a matched pair of quotes is stripped, then each backslash is dropped and the character after
  // it kept, e.g. NAME="a\"b" gives a"b. An absent key gives an empty string.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped.push_back(value[i]);
    }
    return unescaped;
  }
  return {};
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<HardwareAddress> parseAddress(const std::string& text) {
  HardwareAddress out{};
  unsigned v[6];
  char tail = 0;
  // The trailing %c matches only when text follows the sixth pair, making the count 7, so only an
  // exact run of six hex pairs is accepted.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6) {
    return std::nullopt;
  }
  for (int i = 0; i < 6; ++i) out[static_cast<size_t>(i)] = static_cast<std::uint8_t>(v[i]);
  return out;
}

int toInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

OsRelease osRelease() {
  OsRelease out;
  std::string text = readWhole("/etc/os-release");
  if (text.empty()) text = readWhole("/usr/lib/os-release");
  out.name = osReleaseValue(text, "PRETTY_NAME");
  if (out.name.empty()) out.name = osReleaseValue(text, "NAME");
  if (out.name.empty()) out.name = "Linux";
  utsname uts{};
  if (uname(&uts) == 0) {
    int major = 0, minor = 0, patch = 0;
    // Takes up to three leading numbers of the release: "4.2-x" reads two fields and becomes
    // "4.2.0", while a release starting with no number keeps its raw text.
    int fields = std::sscanf(uts.release, "%d.%d.%d", &major, &minor, &patch);
    if (fields >= 2) {
      out.version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(fields == 3 ? patch : 0);
    } else {
      out.version = uts.release;
    }
  }
  return out;
}

bool batteryPresent() {
  std::error_code ec;
  // A folder that cannot be listed sets ec and the loop runs zero times, giving false.
  for (const auto& entry : fs::directory_iterator("/sys/class/power_supply", ec)) {
    const fs::path dir = entry.path();
    if (firstLine(dir / "type") != "Battery") continue;
    if (firstLine(dir / "scope") == "Device") continue;  // a mouse's or headset's battery
    std::string present = firstLine(dir / "present");
    if (present.empty() || present == "1") return true;
  }
  return false;
}

std::vector<NetworkCard> networkCards() {
  std::vector<NetworkCard> cards;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
    NetworkCard card;
    card.name = entry.path().filename().string();
    const fs::path dir = entry.path();
    card.index = toInt(firstLine(dir / "ifindex"));
    card.hardwareType = toInt(firstLine(dir / "type"));
    std::error_code linkError;
    // The /sys/class/net entry links to the device's folder; a link that cannot be resolved leaves
    // the card marked not virtual.
    const fs::path device = fs::canonical(dir, linkError);
    card.isVirtual = !linkError && device.string().find("/devices/virtual/") != std::string::npos;
    card.address = parseAddress(firstLine(dir / "address"));
    cards.push_back(std::move(card));
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      // Each IPv4 address is added to every card of the same name, so an interface with several
      // addresses lists them all.
      if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr) continue;
      char text[INET_ADDRSTRLEN] = {};
      sockaddr_in in{};
      std::memcpy(&in, a->ifa_addr, sizeof in);
      if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr) continue;
      for (auto& card : cards) {
        if (card.name == a->ifa_name) card.ipv4.emplace_back(text);
      }
    }
    freeifaddrs(list);
  }
  // Cards whose index read as 0 sort first; std::sort does not keep the order of equal indices.
  std::sort(cards.begin(), cards.end(), [](const NetworkCard& a, const NetworkCard& b) { return a.index < b.index; });
  return cards;
}

std::optional<HardwareAddress> permanentAddress(const std::string& name) {
  // The name plus its terminating zero must fit ifr_name, whose zeroed tail supplies that zero.
  if (name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  constexpr std::uint32_t kRoom = 32;  // room for any hardware address
  // The request is the ethtool header followed directly by kRoom bytes; header.size tells the
  // driver how much room there is and comes back, read out after the ioctl, as the address's real
  // length.
  alignas(ethtool_perm_addr) unsigned char request[sizeof(ethtool_perm_addr) + kRoom] = {};
  ethtool_perm_addr header{};
  header.cmd = ETHTOOL_GPERMADDR;
  header.size = kRoom;
  std::memcpy(request, &header, sizeof header);
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, name.c_str(), name.size());
  ifr.ifr_data = reinterpret_cast<char*>(request);
  const int rc = ioctl(fd, SIOCETHTOOL, &ifr);
  close(fd);
  std::memcpy(&header, request, sizeof header);
  if (rc != 0 || header.size != 6) return std::nullopt;
  HardwareAddress out{};
  std::memcpy(out.data(), request + sizeof(ethtool_perm_addr), out.size());
  return out;
}

std::string hostIPv4Address() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return {};
  std::string out;
  sockaddr_in in{};
  std::memcpy(&in, found->ai_addr, sizeof in);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) out = text;
  freeaddrinfo(found);
  return out;
}

std::string localeLanguageTerritory() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  // Cuts the codeset and modifier: "de_DE.UTF-8@euro" becomes "de_DE", and "C.UTF-8" becomes "C",
  // which the next line turns into an empty answer.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  return name;
}

}  // namespace tocata::platform
