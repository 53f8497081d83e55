/*
 * Maps a language_territory name to a Windows LCID, and an LCID to the device description's names.
 * Both tables cover the same five locales, so any other name gives 0, which then gives "Others".
 */
#include "analytics/locale_names.h"

namespace tocata::analytics {

// Matching is exact and case-sensitive: "en_US.UTF-8" returns 0.
int lcidForLocale(std::string_view name) {
  if (name == "en_US") return 1033;
  if (name == "en_GB") return 2057;
  if (name == "zh_CN") return 2052;
  if (name == "zh_TW") return 1028;
  if (name == "zh_HK") return 3076;
  return 0;
}

LocaleNames localeNamesForLcid(int lcid) {
  switch (lcid) {
    case 1028: return {"Chinese(Traditional)", "Taiwan"};
    case 1033: return {"English", "United States"};
    case 2052: return {"Chinese(Simplified)", "PRC"};
    case 2057: return {"English", "United Kingdom"};
    case 3076: return {"Chinese(Traditional)", "Hong Kong SAR"};
    default: return {"Others", "Others"};
  }
}

}  // namespace tocata::analytics
