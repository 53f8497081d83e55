// On Windows a program starts at logon from its value under a Run key alone.
#include "system/run_value.h"

#include "system/registry_store.h"

namespace tocata::system {

std::string runKeyPath(RunKey key) {
  return key == RunKey::editor ? "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
                               : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
}

// The shell reads the Run value itself: there is no autostart file.
std::filesystem::path autostartEntryPath(RunKey, std::string_view) { return {}; }

void setRunValue(std::string_view name, std::string_view data) { setRunValue(RunKey::editor, name, data, {}); }

void deleteRunValue(std::string_view name) { deleteRunValue(RunKey::editor, name); }

// Failures are silent here, as every write to the start-up list is (the store says why on
// standard error): the install goes on.
void setRunValue(RunKey key, std::string_view name, std::string_view data, const std::vector<std::string>&) {
  writeStoreValue(Hive::localMachine, runKeyPath(key), name, data);
}

void deleteRunValue(RunKey key, std::string_view name) { deleteStoreValue(Hive::localMachine, runKeyPath(key), name); }

}  // namespace tocata::system
