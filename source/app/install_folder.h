#pragma once
// The installation folder a user asked for: completed when it is a bare root, checked, and
// created with its parents.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace tocata::app {

// The folder to install into: a bare root ("/") gets the flavour's folder name appended
// ("arenaplay" in "qx", "Stoneharbor" in "prod", "Stoneharbor Preview" in "q9uat", else
// "Tocata Preview"). Otherwise the text as given.
std::u16string installFolderFor(const std::u16string& requested);

// Checks the folder and creates it when missing. Refused: an empty name, any of the characters
// " * ? < >, a second ":" after a drive-style ":\", or a folder that cannot be created. The
// reason is given in `error`.
bool validateAndCreateInstallFolder(const std::u16string& folder, std::string& error);

// The staging folder, where the downloads are put: the folder holding the installation folder.
// "/games/arenaplay" and "/games/arenaplay/" both give "/games"; a bare root gives the root.
std::filesystem::path stagingFolderOf(const std::u16string& installFolder);

// The installation folder readied for one installation at a time.
struct FolderClaim {
  enum class Status { ready, unusable, busy };
  Status status = Status::unusable;
  // unusable and busy: what is wrong, naming the folder. ready: a warning when the file system
  // cannot lock (the installation goes on unguarded), else empty.
  std::string message;
  // Held while the installation uses the folders; the operating system drops them at exit.
  std::vector<platform::FolderLock> locks;
};

// Checks the installation folder and creates it, locking first the staging folder and then the
// installation folder against other installations (so a refused installation makes nothing),
// and checks that both take new files.
FolderClaim claimInstallFolders(const std::u16string& folder);

}  // namespace tocata::app
