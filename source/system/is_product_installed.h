#pragma once
// Finding an installed platform from its uninstall record in the store.
#include <string>
#include <string_view>

namespace tocata::system {

// The uninstall record's key for a product ("SOFTWARE\WOW6432Node\...\Uninstall\" + key).
std::string uninstallKey(std::string_view productKey);

// Reads "UninstallString" of the product's uninstall record and cuts it at its last path
// separator ("\" or "/"; text without one stays whole). True, with `platformDir` set, when
// that leaves a non-empty folder text; otherwise false and `platformDir` is untouched. A quoted
// command keeps its leading quote, as the record's readers always have.
bool isProductInstalled(std::string_view productKey, std::string& platformDir);

}  // namespace tocata::system
