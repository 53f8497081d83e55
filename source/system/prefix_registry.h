#pragma once
// The store's values in a Wine prefix's registry, where a Windows program run in the prefix
// reads them: written with Wine's regedit from a .reg file.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/registry_store.h"
#include "system/wine_prefix.h"

namespace tocata::system {

// One text value (REG_SZ) for the prefix's registry; `data` as a Windows program reads it.
struct PrefixValue {
  Hive hive = Hive::currentUser;
  std::string key;
  std::string name;  // "" for the key's default value
  std::string data;
  bool remove = false;  // takes the value away instead (`data` unused)
};

// A stored value's data as a Windows program in a prefix reads it: an absolute Linux path
// becomes the Windows path of the same file (windowsPathOf), whether it is the whole text, the
// quoted first word (`"/d/Launcher.exe" ARGS`) or the path before ` "%1"` (a scheme's command);
// anything else stays as it is.
std::string windowsFormOfData(std::string_view data);

// The .reg file (format 5.00) that sets `values`, as regedit reads it: UTF-16LE with a byte
// order mark, CR LF line ends, one group per key in the order first met. Names and data get
// "\" and "\"" escaped; data holding a control character (a line end would end the entry) is
// written as hex(1) instead. A value to remove is written `"name"=-`.
std::string regFileBytes(const std::vector<PrefixValue>& values);

// The ready prefix of the installation in `installDir` (its kWinePrefixFolder), with Wine's
// loader (the 64-bit one, else the 32-bit one); nullopt when it has none or Wine is not there.
std::optional<WinePrefix> installationPrefix(const std::filesystem::path& installDir);

// Sets `values` in the prefix's registry: the .reg file goes to the prefix's own temporary
// folder (drive C:), `regedit /S` imports it through Wine's loader, and the wait until the
// prefix is idle puts the values into the prefix's files; the file is removed afterwards.
// Nothing to do for no values. False with the reason when regedit could not run or failed.
bool writePrefixValues(const WinePrefix& prefix, const std::vector<PrefixValue>& values, std::string& error,
                       const std::atomic<bool>* stop = nullptr);

}  // namespace tocata::system
