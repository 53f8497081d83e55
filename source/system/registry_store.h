#pragma once
// The key/value store that stands in for the registry: hives of keys ("SOFTWARE\...") holding
// named text values (the empty name is a key's default value). One JSON file per hive under
// the store root, replaced atomically on every write. Key and value names compare without
// regard to ASCII letter case, as the registry's do; the first spelling written is kept.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tocata::system {

enum class Hive { localMachine, currentUser, classesRoot };

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT"; also the hive file's base name.
const char* hiveName(Hive hive);
std::optional<Hive> hiveFromName(std::string_view name);

// $TOCATA_STORE_ROOT when set and not empty, else $XDG_DATA_HOME/tocata/registry.
std::filesystem::path storeRoot();
std::filesystem::path hiveFile(Hive hive);
// The hive whose file `file` is, when it is one.
std::optional<Hive> hiveOfFile(const std::filesystem::path& file);

// Values are UTF-8 text. Reads give nothing for a missing key or value. Writes create the key
// (and the store folder) as needed and answer false when the hive file could not be replaced.
// A hive file that cannot be read as a store (including anything at its name that is not a
// regular file, such as a link, a FIFO or a device, which is never opened for reading, and a
// file over 4 MiB) is reported once on standard error, read as
// empty and, before the next write, moved aside to "<file>.corrupt" (or "<file>.corrupt-N"),
// so its content is never lost.
std::optional<std::string> readStoreValue(Hive hive, std::string_view key, std::string_view name);
bool keyExists(Hive hive, std::string_view key);
bool writeStoreValue(Hive hive, std::string_view key, std::string_view name, std::string_view data);
// True when the value is gone afterwards (including when it never existed). A key left
// without values stays, as a registry key would. Writes and removals are announced first
// (system/outside_writes.h).
bool deleteStoreValue(Hive hive, std::string_view key, std::string_view name);

// Every key of a hive with the names of its values, in the hive's order; empty for a hive that
// is missing or damaged.
struct StoreKey {
  std::string key;
  std::vector<std::string> names;
};
std::vector<StoreKey> listStore(Hive hive);
// Every value of one key with its data, in the key's order; empty for a missing key.
std::vector<std::pair<std::string, std::string>> readStoreValues(Hive hive, std::string_view key);

// Removes a key that holds no values; a key with values stays. True when the key is gone
// afterwards (including when it never existed).
bool deleteEmptyStoreKey(Hive hive, std::string_view key);

// Removes the hive's file when it holds no key; true when the file is gone afterwards. A hive
// that still holds a key, or is damaged, stays.
bool deleteEmptyHiveFile(Hive hive);

}  // namespace tocata::system
