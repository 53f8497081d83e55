#include "app/install_manifest.h"

#include <sstream>
#include <system_error>

#include "core/text_util.h"
#include "platform/file_read.h"
#include "platform/link_safe_files.h"
#include "platform/xdg_dirs.h"
#include "system/icon_theme.h"
#include "system/mime_apps.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMagic = "tocata-installer manifest 1";
// A manifest lists a few dozen entries; a larger file is not one.
constexpr std::size_t kMaxManifestBytes = 4u << 20;

constexpr system::Hive kHives[] = {system::Hive::localMachine, system::Hive::currentUser, system::Hive::classesRoot};

bool below(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool isRegularOrLink(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto status = entry.symlink_status(ec);
  return fs::is_regular_file(status) || fs::is_symlink(status);
}

std::string escapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string line(std::initializer_list<std::string> fields) {
  std::string out;
  for (const auto& field : fields) out += (out.empty() ? "" : "\t") + escapeField(field);
  return out + "\n";
}

// Whether one of a default application's desktop identifiers is the installation's.
bool namesInstallationEntry(const std::string& value, const std::set<fs::path>& addedFiles) {
  std::istringstream ids(value);
  for (std::string id; std::getline(ids, id, ';');) {
    if (id.empty()) continue;
    if (id.rfind("tocata-", 0) == 0) return true;
    for (const auto& file : addedFiles) {
      if (file.filename() == id) return true;
    }
  }
  return false;
}

}  // namespace

OutsidePlaces OutsidePlaces::current() {
  OutsidePlaces places;
  places.home = platform::homeDir();
  if (const auto desktop = platform::desktopDir(); !desktop.empty()) places.launcherFolders.push_back(desktop);
  const auto data = platform::dataHome();
  const auto config = platform::configHome();
  if (!data.empty()) {
    places.launcherFolders.push_back(data / "applications");
    places.iconTheme = data / "icons" / "hicolor";
  }
  if (!config.empty()) {
    places.launcherFolders.push_back(config / "autostart");
    places.defaultsList = system::mimeAppsListPath();
  }
  places.folders = places.launcherFolders;
  if (!places.iconTheme.empty()) {
    for (unsigned size : system::kThemeIconSizes) {
      places.folders.push_back(places.iconTheme / (std::to_string(size) + "x" + std::to_string(size)) / "apps");
    }
  }
  places.folders.push_back(system::storeRoot());
  if (!config.empty()) places.folders.push_back(config);
  return places;
}

bool OutsidePlaces::watches(const fs::path& path) const {
  if (!path.is_absolute() || path.lexically_normal() != path) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  if (path == defaultsList || system::hiveOfFile(path).has_value()) return true;
  if (below(path, iconTheme) && path != iconTheme) return true;
  for (const auto& folder : folders) {
    if (path.parent_path() == folder && path.extension() == ".desktop") return true;
    // A folder on the way to a watched one, below the home folder (or the base folder named
    // by XDG_DATA_HOME / XDG_CONFIG_HOME, which need not be in the home folder).
    if (below(folder, path) && path != home && path.parent_path() != path.root_path()) return true;
  }
  return false;
}

OutsideState observeOutside(const OutsidePlaces& places) {
  OutsideState state;
  std::error_code ec;
  for (const auto& folder : places.folders) {
    for (fs::path missing = folder; !missing.empty() && missing != missing.root_path();
         missing = missing.parent_path()) {
      if (fs::exists(fs::symlink_status(missing, ec))) break;
      state.missingFolders.insert(missing);
    }
  }
  for (const auto& folder : places.launcherFolders) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".desktop" && isRegularOrLink(entry)) state.files.insert(entry.path());
    }
  }
  if (!places.iconTheme.empty()) {
    for (auto it = fs::recursive_directory_iterator(places.iconTheme, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it.depth() > 2) it.disable_recursion_pending();
      if (isRegularOrLink(*it)) state.files.insert(it->path());
    }
    ec.clear();
  }
  for (system::Hive hive : kHives) {
    if (fs::exists(fs::symlink_status(system::hiveFile(hive), ec))) state.files.insert(system::hiveFile(hive));
    for (const auto& key : system::listStore(hive)) {
      const std::string keyName = core::asciiLower(key.key);
      state.storeKeys.emplace(hive, keyName);
      for (const auto& name : key.names) state.storeValues.emplace(hive, keyName, core::asciiLower(name));
    }
  }
  if (fs::exists(fs::symlink_status(places.defaultsList, ec))) state.files.insert(places.defaultsList);
  const auto read = system::readMimeAppsList();
  if (read.status == platform::ReadStatus::ok) state.defaults = system::defaultApplications(read.bytes);
  return state;
}

InstallManifest addedBetween(const OutsideState& before, const OutsideState& after) {
  InstallManifest added;
  const auto defaultsList = system::mimeAppsListPath();
  for (const auto& file : after.files) {
    if (before.files.count(file)) continue;
    const bool shared = file == defaultsList || system::hiveOfFile(file).has_value();
    (shared ? added.sharedFiles : added.files).insert(file);
  }
  for (const auto& folder : before.missingFolders) {
    if (!after.missingFolders.count(folder)) added.folders.insert(folder);
  }
  for (const auto& value : after.storeValues) {
    if (!before.storeValues.count(value)) added.storeValues.insert(value);
  }
  for (const auto& key : after.storeKeys) {
    if (!before.storeKeys.count(key)) added.storeKeys.insert(key);
  }
  for (const auto& [type, value] : after.defaults) {
    const auto earlier = before.defaults.find(type);
    if (earlier != before.defaults.end() && earlier->second == value) continue;
    if (!namesInstallationEntry(value, added.files)) continue;
    added.defaults[type] = {value, earlier == before.defaults.end() ? std::string() : earlier->second};
  }
  return added;
}

std::string manifestText(const fs::path& installDir, const InstallManifest& manifest) {
  std::string text = std::string(kMagic) + "\n";
  text += line({"folder", installDir.string()});
  for (const auto& file : manifest.files) text += line({"file", file.string()});
  for (const auto& file : manifest.sharedFiles) text += line({"shared", file.string()});
  for (const auto& folder : manifest.folders) text += line({"dir", folder.string()});
  for (const auto& [hive, key, name] : manifest.storeValues) text += line({"value", system::hiveName(hive), key, name});
  for (const auto& [hive, key] : manifest.storeKeys) text += line({"key", system::hiveName(hive), key});
  for (const auto& [type, values] : manifest.defaults) text += line({"default", type, values.first, values.second});
  return text;
}

std::optional<InstallManifest> parseManifest(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string first;
  if (!std::getline(in, first) || first != kMagic) return std::nullopt;
  InstallManifest manifest;
  for (std::string raw; std::getline(in, raw);) {
    const auto f = splitFields(raw);
    const std::string& kind = f[0];
    if (kind == "file" && f.size() == 2) manifest.files.insert(f[1]);
    if (kind == "shared" && f.size() == 2) manifest.sharedFiles.insert(f[1]);
    if (kind == "dir" && f.size() == 2) manifest.folders.insert(f[1]);
    if (kind == "value" && f.size() == 4) {
      if (auto hive = system::hiveFromName(f[1])) manifest.storeValues.emplace(*hive, f[2], f[3]);
    }
    if (kind == "key" && f.size() == 3) {
      if (auto hive = system::hiveFromName(f[1])) manifest.storeKeys.emplace(*hive, f[2]);
    }
    if (kind == "default" && f.size() == 4) manifest.defaults[f[1]] = {f[2], f[3]};
  }
  return manifest;
}

std::optional<InstallManifest> readInstallManifest(const fs::path& installDir) {
  const auto read = platform::readRegularFile(installDir / kManifestName, kMaxManifestBytes, platform::FollowLinks::no);
  if (read.status != platform::ReadStatus::ok) return std::nullopt;
  return parseManifest(read.bytes);
}

bool recordInstallManifest(const fs::path& installDir, const InstallManifest& added, std::string& error) {
  InstallManifest manifest = readInstallManifest(installDir).value_or(InstallManifest{});
  manifest.files.insert(added.files.begin(), added.files.end());
  manifest.sharedFiles.insert(added.sharedFiles.begin(), added.sharedFiles.end());
  manifest.folders.insert(added.folders.begin(), added.folders.end());
  manifest.storeValues.insert(added.storeValues.begin(), added.storeValues.end());
  manifest.storeKeys.insert(added.storeKeys.begin(), added.storeKeys.end());
  for (const auto& [type, values] : added.defaults) {
    // The value before the first installation is the one to give back.
    auto earlier = manifest.defaults.find(type);
    if (earlier == manifest.defaults.end()) {
      manifest.defaults[type] = values;
    } else {
      earlier->second.first = values.first;
    }
  }
  return platform::writeFileBelow(installDir, kManifestName, manifestText(installDir, manifest), error);
}

}  // namespace tocata::app
