#include "system/create_shortcut.h"

#include "core/text_util.h"
#include "platform/xdg_dirs.h"
#include "system/desktop_entry.h"

namespace tocata::system {
namespace {

bool usableFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool hasLnkSuffix(const std::string& name) {
  if (name.size() < 4) return false;
  return core::asciiLower(std::string_view(name).substr(name.size() - 4)) == ".lnk";
}

}  // namespace

std::filesystem::path launcherPath(const std::filesystem::path& linkPath) {
  std::string file = linkPath.filename().string();
  if (hasLnkSuffix(file)) file.resize(file.size() - 4);
  return linkPath.parent_path() / (file + ".desktop");
}

bool createShortcut(const std::filesystem::path& target, const std::filesystem::path& linkPath,
                    const std::string& description, const std::vector<std::string>& arguments,
                    const std::filesystem::path& iconPath) {
  if (target.empty() || linkPath.empty()) return false;
  const auto path = launcherPath(linkPath);
  std::string name = path.filename().string();
  name.resize(name.size() - std::string_view(".desktop").size());
  if (!usableFileName(name)) return false;

  DesktopEntry entry;
  entry.name = name;
  entry.comment = description;
  entry.exec.push_back(target.string());
  entry.exec.insert(entry.exec.end(), arguments.begin(), arguments.end());
  entry.icon = iconPath.string();
  return writeDesktopEntry(path, entry, true);
}

std::filesystem::path allUsersDesktop() { return platform::desktopDir(); }

}  // namespace tocata::system
