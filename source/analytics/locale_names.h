#pragma once
// The locale table of the device description. The Windows build keys it by the
// system default LCID; on Linux the user's locale's language and territory pick the LCID.
#include <string>
#include <string_view>

namespace tocata::analytics {

struct LocaleNames {
  std::string language;  // "localeLanguage"
  std::string country;   // "localeCountry"
};

// en_US 1033, en_GB 2057, zh_CN 2052, zh_TW 1028, zh_HK 3076; 0 for anything else.
int lcidForLocale(std::string_view languageTerritory);

// The table's names; "Others" for both when the identifier is not in the table.
LocaleNames localeNamesForLcid(int lcid);

}  // namespace tocata::analytics
