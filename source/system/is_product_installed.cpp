/*
 * Looks up a product's uninstall record in the store's 32-bit view of the local machine's
 * uninstall keys, and takes the platform folder from the record's uninstall command.
 */
#include "system/is_product_installed.h"

#include "system/registry_store.h"

namespace tocata::system {

std::string uninstallKey(std::string_view productKey) {
  return "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(productKey);
}

bool isProductInstalled(std::string_view productKey, std::string& platformDir) {
  auto command = readStoreValue(Hive::localMachine, uninstallKey(productKey), "UninstallString");
  if (!command) return false;
  std::string dir = *command;
  if (auto cut = dir.find_last_of("\\/"); cut != std::string::npos) dir.resize(cut);
  if (dir.empty()) return false;
  platformDir = dir;
  return true;
}

}  // namespace tocata::system
