#include "system/registry_store.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/messages.h"
#include "core/text_util.h"
#include "platform/environment.h"
#include "platform/file_atomic.h"
#include "platform/file_read.h"
#include "platform/thread_annotations.h"
#include "platform/xdg_dirs.h"
#include "system/outside_writes.h"
#include "platform/file_path.h"

namespace tocata::system {
namespace {

using Json = nlohmann::ordered_json;

// Far above any store the installer writes (a few dozen values); a larger file is not ours.
constexpr std::size_t kMaxHiveBytes = 4u << 20;

// One lock for every hive: reads and writes of this process never interleave. Separate
// processes are not expected to write the store at the same time (one installer runs at once).
platform::Mutex gStoreMutex;

bool sameName(std::string_view a, std::string_view b) { return core::asciiLower(a) == core::asciiLower(b); }

// "SOFTWARE\X\" and "SOFTWARE\X" name the same key.
std::string_view trimKey(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  return key;
}

// The member of `object` whose name matches `name`, or end().
Json::iterator findMember(Json& object, std::string_view name) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (sameName(it.key(), name)) return it;
  }
  return object.end();
}

bool validStore(const Json& doc) {
  if (!doc.is_object()) return false;
  for (const auto& [key, values] : doc.items()) {
    if (!values.is_object()) return false;
    for (const auto& [name, data] : values.items()) {
      if (!data.is_string()) return false;
    }
  }
  return true;
}

struct LoadedHive {
  Json doc = Json::object();
  bool corrupt = false;  // the file exists but is not a store: keep it before writing
};

// Hive files reported as damaged and not yet set aside.
std::set<std::string> gReportedFiles GUARDED_BY(gStoreMutex);

void reportCorruptOnce(const std::filesystem::path& file, const char* why) REQUIRES(gStoreMutex) {
  if (gReportedFiles.insert(platform::pathToNarrow(file)).second) {
    core::sayProblem("the store file " + platform::pathToNarrow(file) + " is damaged (" + why +
                     "); it is read as empty and kept as " + platform::pathToNarrow(file.filename()) + ".corrupt before the next write");
  }
}

LoadedHive load(Hive hive) REQUIRES(gStoreMutex) {
  LoadedHive loaded;
  auto file = hiveFile(hive);
  // The hive is the program's own file: a link, FIFO, device or oversized file at its name is
  // never read; like a file that cannot be read or parsed, it counts as a damaged hive.
  platform::FileContents read = platform::readRegularFile(file, kMaxHiveBytes, platform::FollowLinks::no);
  if (read.status == platform::ReadStatus::absent) return loaded;  // no file yet: an empty hive
  if (read.status != platform::ReadStatus::ok) {
    reportCorruptOnce(file, platform::describeReadStatus(read.status));
    loaded.corrupt = true;
    return loaded;
  }
  Json doc = Json::parse(read.bytes, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !validStore(doc)) {
    reportCorruptOnce(file, "not a store document");
    loaded.corrupt = true;
    return loaded;
  }
  loaded.doc = std::move(doc);
  return loaded;
}

// Moves a damaged hive file to the first free ".corrupt" name.
bool setAside(const std::filesystem::path& file) REQUIRES(gStoreMutex) {
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    auto target = file;
    target += n == 1 ? std::string(".corrupt") : ".corrupt-" + std::to_string(n);
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
    std::filesystem::rename(file, target, ec);
    if (!ec) gReportedFiles.erase(platform::pathToNarrow(file));  // a new damage is news again
    return !ec;
  }
  return false;
}

bool save(Hive hive, const LoadedHive& loaded) REQUIRES(gStoreMutex) {
  auto file = hiveFile(hive);
  std::error_code ec;
  // A folder that cannot be made is named with the system's reason ("Read-only file system"),
  // not with what writing into it would say later ("No such file or directory").
  if (std::filesystem::create_directories(file.parent_path(), ec); ec) {
    core::sayProblem("cannot make the store's folder " + platform::pathToNarrow(file.parent_path()) + ": " + ec.message());
    return false;
  }
  // symlink_status: a link is set aside as the link, whatever it points at.
  if (loaded.corrupt && std::filesystem::exists(std::filesystem::symlink_status(file, ec)) && !setAside(file)) {
    return false;
  }
  std::string error;
  if (!platform::writeFileAtomically(file, loaded.doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", error, 0600)) {
    core::sayProblem(error);
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path storeRoot() {
  if (auto root = platform::environmentVariable("TOCATA_STORE_ROOT"); root && !root->empty()) {
    return *root;
  }
  return platform::dataHome() / "tocata" / "registry";
}

std::filesystem::path hiveFile(Hive hive) { return storeRoot() / (std::string(hiveName(hive)) + ".json"); }

std::optional<Hive> hiveOfFile(const std::filesystem::path& file) {
  for (Hive hive : {Hive::localMachine, Hive::currentUser, Hive::classesRoot}) {
    if (file == hiveFile(hive)) return hive;
  }
  return std::nullopt;
}

std::optional<std::string> readStoreValue(Hive hive, std::string_view key, std::string_view name) {
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  auto k = findMember(loaded.doc, trimKey(key));
  if (k == loaded.doc.end()) return std::nullopt;
  auto v = findMember(*k, name);
  if (v == k->end()) return std::nullopt;
  return v->get<std::string>();
}

bool keyExists(Hive hive, std::string_view key) {
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  return findMember(loaded.doc, trimKey(key)) != loaded.doc.end();
}

bool writeStoreValue(Hive hive, std::string_view key, std::string_view name, std::string_view data) {
  announceOutsideChange(
      OutsideChange::storeWrite(hive, std::string(trimKey(key)), std::string(name), std::string(data)));
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  auto k = findMember(loaded.doc, trimKey(key));
  if (k == loaded.doc.end()) {
    loaded.doc[std::string(trimKey(key))] = Json::object();
    k = findMember(loaded.doc, trimKey(key));
  }
  auto v = findMember(*k, name);
  if (v == k->end()) {
    (*k)[std::string(name)] = std::string(data);
  } else {
    *v = std::string(data);
  }
  return save(hive, loaded);
}

bool deleteStoreValue(Hive hive, std::string_view key, std::string_view name) {
  if (readStoreValue(hive, key, name).has_value()) {
    announceOutsideChange(OutsideChange::storeRemoval(hive, std::string(trimKey(key)), std::string(name)));
  }
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  auto k = findMember(loaded.doc, trimKey(key));
  if (k == loaded.doc.end()) return true;
  auto v = findMember(*k, name);
  if (v == k->end()) return true;
  k->erase(v);
  return save(hive, loaded);
}

std::vector<std::pair<std::string, std::string>> readStoreValues(Hive hive, std::string_view key) {
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  std::vector<std::pair<std::string, std::string>> values;
  auto k = findMember(loaded.doc, trimKey(key));
  if (k == loaded.doc.end()) return values;
  for (const auto& [name, data] : k->items()) values.emplace_back(name, data.get<std::string>());
  return values;
}

std::vector<StoreKey> listStore(Hive hive) {
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  std::vector<StoreKey> keys;
  for (const auto& [key, values] : loaded.doc.items()) {
    StoreKey listed{key, {}};
    for (const auto& [name, data] : values.items()) listed.names.push_back(name);
    keys.push_back(std::move(listed));
  }
  return keys;
}

bool deleteEmptyStoreKey(Hive hive, std::string_view key) {
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  auto k = findMember(loaded.doc, trimKey(key));
  if (k == loaded.doc.end()) return true;
  if (!k->empty()) return false;
  loaded.doc.erase(k);
  return save(hive, loaded);
}

bool deleteEmptyHiveFile(Hive hive) {
  platform::MutexLock lock(gStoreMutex);
  LoadedHive loaded = load(hive);
  if (loaded.corrupt || !loaded.doc.empty()) return false;
  std::error_code ec;
  std::filesystem::remove(hiveFile(hive), ec);
  return !ec;
}

}  // namespace tocata::system
