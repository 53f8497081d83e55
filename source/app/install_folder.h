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

// The staging folder, where the downloads are put: a folder of the installer's own inside the
// installation folder ("/games/arenaplay" gives "/games/arenaplay/.tocata-downloads"), so the
// downloads never land among the user's files, share the installation's file system and lock,
// and go with the installation. The installer makes it and leaves kStagingMarker in it; one
// without the marker is not the installer's and is never used.
inline constexpr const char* kStagingFolderName = ".tocata-downloads";
inline constexpr const char* kStagingMarker = ".tocata-staging";
std::filesystem::path stagingFolderOf(const std::u16string& installFolder);

// Makes the staging folder inside `installFolder` (or accepts the one the installer made
// earlier); false with the reason in `error` when the name is taken by something else. The
// marker notes whether the installer made the installation folder itself (`madeFolder`).
bool prepareStagingFolder(const std::filesystem::path& installFolder, bool madeFolder, std::string& error);

// Whether the installer made `installFolder` itself, as the marker in its staging folder says;
// false when there is no marker or it says otherwise.
bool installerMadeFolder(const std::filesystem::path& installFolder);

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

// Checks the installation folder (installFolderProblem: a new, empty or earlier installation
// folder, never one of the user's own), creates it, locks it against other installations and
// makes its staging folder, and checks that both take new files.
FolderClaim claimInstallFolders(const std::u16string& folder);

}  // namespace tocata::app
