#pragma once
// A user's home for the tests that run the installer as a user would: a private HOME with every
// XDG folder inside it, the environment that points the installer at it and at a mirror, and a
// byte-for-byte picture of a folder to compare before and after a run.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace tocata::test {

struct UserHome {
  ScratchDir scratch;
  std::filesystem::path home = scratch / "home";

  UserHome() {
    for (const char* folder : {"Desktop", ".config", ".cache", ".local/share/applications"}) {
      std::filesystem::create_directories(home / folder);
    }
  }
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::vector<std::string> environment(const MirrorServer& mirror) const {
    return {mirror.deploymentVariable(),
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_DESKTOP_DIR=" + (home / "Desktop").string()};
  }

  // Every entry below the home with a file's content (a folder as "/"), leaving out the
  // analytics' own folders and, when asked, the trash.
  std::map<std::string, std::string> contents(bool withTrash = true) const { return treeContents(home, withTrash); }

  // The same for any folder; a link shows where it points.
  static std::map<std::string, std::string> treeContents(const std::filesystem::path& root, bool withTrash = true) {
    std::map<std::string, std::string> all;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
      const std::string relative = it->path().lexically_relative(root).string();
      if (relative.find("CorvaneTally") != std::string::npos || (!withTrash && relative.find("Trash") != std::string::npos)) {
        it.disable_recursion_pending();
        continue;
      }
      all[relative] = it->is_symlink()     ? "-> " + std::filesystem::read_symlink(it->path()).string()
                      : it->is_directory() ? std::string("/")
                                           : readFile(it->path());
    }
    return all;
  }
};

}  // namespace tocata::test
