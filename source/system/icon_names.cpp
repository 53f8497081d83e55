// The icon sizes and names, the same for the icons on every system.
#include <algorithm>

#include "system/icon_theme.h"

namespace tocata::system {

unsigned themeIconSize(unsigned width, unsigned height) {
  const unsigned longer = std::max(width, height);
  unsigned size = kThemeIconSizes[0];
  for (unsigned listed : kThemeIconSizes) {
    if (listed <= longer) size = listed;
  }
  return size;
}

bool isThemeIconName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

}  // namespace tocata::system
