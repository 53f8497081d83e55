#include "system/mime_apps.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/file_atomic.h"
#include "platform/xdg_dirs.h"

namespace tocata::system {

std::filesystem::path mimeAppsListPath() { return platform::configHome() / "mimeapps.list"; }

std::string withDefaultApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  const std::string entry = std::string(mimeType) + "=" + std::string(desktopId) + ";";
  bool inGroup = false;
  std::size_t groupEnd = lines.size();  // where to insert when the key is not in the group
  bool groupFound = false;
  bool done = false;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line.front() == '[') {
      if (inGroup) break;
      inGroup = line == "[Default Applications]";
      if (inGroup) {
        groupFound = true;
        groupEnd = i + 1;
      }
      continue;
    }
    if (!inGroup) continue;
    std::string key = line.substr(0, line.find('='));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (line.find('=') != std::string::npos && key == mimeType) {
      lines[i] = entry;
      done = true;
    } else if (!line.empty()) {
      groupEnd = i + 1;
    }
  }
  if (!done) {
    if (groupFound) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(groupEnd), entry);
    } else {
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.emplace_back("[Default Applications]");
      lines.push_back(entry);
    }
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId) {
  const auto path = mimeAppsListPath();
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string error;
  return platform::writeFileAtomically(path, withDefaultApplication(text, mimeType, desktopId), error);
}

}  // namespace tocata::system
