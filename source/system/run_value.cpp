#include "system/run_value.h"

#include <system_error>

#include "platform/xdg_dirs.h"
#include "system/desktop_entry.h"
#include "system/registry_store.h"

namespace tocata::system {

std::string runKeyPath(RunKey key) {
  return key == RunKey::editor ? "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"
                               : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
}

std::filesystem::path autostartEntryPath(RunKey key, std::string_view name) {
  std::string file = std::string("tocata-") + (key == RunKey::editor ? "editor-" : "platform-") +
                     desktopFileIdPart(name) + ".desktop";
  return platform::configHome() / "autostart" / file;
}

void setRunValue(std::string_view name, std::string_view data) {
  setRunValue(RunKey::editor, name, data, {std::string(data)});
}

void deleteRunValue(std::string_view name) { deleteRunValue(RunKey::editor, name); }

void setRunValue(RunKey key, std::string_view name, std::string_view data, const std::vector<std::string>& command) {
  // Failures are silent, as every write to the start-up list is: the install goes on.
  writeStoreValue(Hive::localMachine, runKeyPath(key), name, data);
  if (command.empty() || command.front().empty()) return;
  auto path = autostartEntryPath(key, name);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  DesktopEntry entry;
  entry.name = std::string(name);
  entry.exec = command;
  entry.noDisplay = true;
  entry.extra.emplace_back("X-GNOME-Autostart-enabled", "true");
  entry.extra.emplace_back("X-Tocata-Run-Name", std::string(name));
  writeDesktopEntry(path, entry, false);
}

void deleteRunValue(RunKey key, std::string_view name) {
  deleteStoreValue(Hive::localMachine, runKeyPath(key), name);
  std::error_code ec;
  std::filesystem::remove(autostartEntryPath(key, name), ec);  // absent is fine
}

}  // namespace tocata::system
