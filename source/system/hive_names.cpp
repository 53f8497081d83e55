// The hives' names, the same for the store on every system.
#include "core/text_util.h"
#include "system/registry_store.h"

namespace tocata::system {

const char* hiveName(Hive hive) {
  switch (hive) {
    case Hive::localMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::currentUser: return "HKEY_CURRENT_USER";
    case Hive::classesRoot: return "HKEY_CLASSES_ROOT";
  }
  // Reached only for a value outside the three enumerators.
  return "HKEY_UNKNOWN";
}

// Matching ignores ASCII case, so "hkey_current_user" and "HKCU" both give currentUser; the three
// short forms are tried after the full names, and anything else gives nullopt.
std::optional<Hive> hiveFromName(std::string_view name) {
  const std::string lower = core::asciiLower(name);
  for (Hive h : {Hive::localMachine, Hive::currentUser, Hive::classesRoot}) {
    if (lower == core::asciiLower(hiveName(h))) return h;
  }
  if (lower == "hklm") return Hive::localMachine;
  if (lower == "hkcu") return Hive::currentUser;
  if (lower == "hkcr") return Hive::classesRoot;
  return std::nullopt;
}

}  // namespace tocata::system
