/*
 * Turns the folder text a user gave into a claimed installation folder. Names are trimmed of
 * trailing separators and checked. claimInstallFolders then runs the refusal checks, creates the
 * folder and takes its lock. It checks again under the lock, confirms that new files can be made,
 * and makes or accepts the staging folder with its marker. The marker records whether the
 * installer created the installation folder, which installerMadeFolder reads back later.
 */
#include "app/install_folder.h"

#include <filesystem>

#include "app/folder_refusal.h"
#include "core/flavour.h"
#include "platform/file_path.h"
#include "platform/link_safe_files.h"

namespace tocata::app {
namespace fs = std::filesystem;

std::u16string installFolderFor(const std::u16string& requested) {
  const fs::path path = platform::toFileSystemPath(requested);
  // Only a bare root (no relative part, such as "/") is completed; empty text and any other folder
  // come back unchanged.
  if (path.empty() || path.has_relative_path()) return requested;
  const char16_t* name = core::isProd()    ? u"Stoneharbor"
                         : core::isQ9Uat() ? u"Stoneharbor Preview"
                         : core::isQx()    ? u"arenaplay"
                                           : u"Tocata Preview";
  return platform::fromFileSystemPath(path / platform::toFileSystemPath(name));
}

namespace {

std::u16string trimmedFolder(const std::u16string& folder) {
  std::u16string trimmed = folder;
  while (trimmed.size() > 1 && (trimmed.back() == u'/' || trimmed.back() == u'\\')) trimmed.pop_back();
  return trimmed;
}

// What is wrong with the name itself, or nothing.
std::optional<std::string> folderNameProblem(const std::u16string& trimmed) {
  if (trimmed.empty()) return "no installation folder was given";
  if (trimmed.find_first_of(u"\"*?<>") != std::u16string::npos) return "the folder name may not contain any of \" * ? < >";
  // A second ':' is refused only after a drive-style ":\"; text without ":\" is not checked for
  // colons.
  if (size_t drive = trimmed.find(u":\\"); drive != std::u16string::npos &&
                                           trimmed.find(u':', drive + 2) != std::u16string::npos) {
    return "the folder name has a second ':'";
  }
  // What decoding leaves of bytes that are not valid text: installing would make a folder of
  // replacement characters instead of the one asked for.
  if (trimmed.find(u'\uFFFD') != std::u16string::npos) {
    return "the folder name is not valid text in the system's character set";
  }
  return std::nullopt;
}

}  // namespace

bool validateAndCreateInstallFolder(const std::u16string& folder, std::string& error) {
  const std::u16string trimmed = trimmedFolder(folder);
  if (auto problem = folderNameProblem(trimmed)) {
    error = *problem;
    return false;
  }
  const fs::path path = platform::toFileSystemPath(trimmed);
  std::error_code ec;
  // An existing folder is accepted as it is; refusing foreign contents is left to
  // installFolderProblem.
  if (fs::is_directory(path, ec)) return true;
  if (fs::exists(path, ec)) {
    error = platform::pathToNarrow(path) + " exists and is not a folder";
    return false;
  }
  fs::create_directories(path, ec);
  // The folder is checked again, because an empty error code alone does not prove a folder is
  // there; the message then says unknown error.
  if (ec || !fs::is_directory(path)) {
    error = "cannot create " + platform::pathToNarrow(path) + ": " + (ec ? ec.message() : std::string("unknown error"));
    return false;
  }
  return true;
}

fs::path stagingFolderOf(const std::u16string& installFolder) {
  // Empty text gives an empty path, which localPathOf takes to mean there is no staging folder.
  if (installFolder.empty()) return {};
  return platform::toFileSystemPath(trimmedFolder(installFolder)) / kStagingFolderName;
}

namespace {
constexpr const char* kMadeFolderLine = "made-folder=yes\n";
}  // namespace

bool installerMadeFolder(const fs::path& installFolder) {
  // Only the first 4096 bytes are read, and the whole line must appear in them; "made-folder=no"
  // or a missing marker gives false.
  const auto marker = platform::readFileStart(installFolder / kStagingFolderName / kStagingMarker, 4096);
  return marker && marker->find(kMadeFolderLine) != std::string::npos;
}

bool prepareStagingFolder(const fs::path& installFolder, bool madeFolder, std::string& error) {
  const fs::path staging = installFolder / kStagingFolderName;
  std::error_code ec;
  const auto status = fs::symlink_status(staging, ec);
  // symlink_status stops a link with the staging folder's name from passing as a directory, so
  // such a link takes the in-the-way branch.
  if (status.type() == fs::file_type::not_found) {
    if (!platform::createFoldersBelow(installFolder, kStagingFolderName, error)) return false;
  } else if (!fs::is_directory(status)) {
    error = platform::pathToNarrow(staging) + " is in the way of the installer's downloads folder and was not made by this "
                               "installer; move it elsewhere";
    return false;
  } else if (fs::is_regular_file(fs::symlink_status(staging / kStagingMarker, ec))) {
    // The marker is left as the first run wrote it, so its made-folder note survives later runs.
    return true;  // the installer's own, from an earlier run
  } else if (!fs::is_empty(staging, ec) || ec) {
    // Files the installer did not put there: none of them is ever opened, taken over or deleted.
    error = platform::pathToNarrow(staging) + " holds files that were not put there by this installer; move it elsewhere";
    return false;
  }
  // An empty folder holds nothing to take over: it becomes the installer's (a run killed
  // between making it and marking it leaves one).
  return platform::writeFileBelow(installFolder, fs::path(kStagingFolderName) / kStagingMarker,
                                  std::string("downloads of tocata-installer\n") +
                                      (madeFolder ? kMadeFolderLine : "made-folder=no\n"),
                                  error);
}

FolderClaim claimInstallFolders(const std::u16string& folder) {
  FolderClaim claim;
  // The claim starts unusable, so every early return reports a refusal; only the end sets ready.
  claim.status = FolderClaim::Status::unusable;
  const std::u16string trimmed = trimmedFolder(folder);
  if (auto problem = folderNameProblem(trimmed)) {
    claim.message = *problem;
    return claim;
  }
  const fs::path installPath = platform::toFileSystemPath(trimmed);
  if (auto problem = installFolderProblem(installPath)) {
    claim.message = *problem;
    return claim;
  }
  std::error_code ec;
  // Taken before validateAndCreateInstallFolder makes the folder, so it tells whether this claim
  // created it; the value goes into the staging marker.
  const bool madeFolder = fs::symlink_status(installPath, ec).type() == fs::file_type::not_found;
  std::string error;
  // The untrimmed text is passed; validateAndCreateInstallFolder trims it the same way.
  if (!validateAndCreateInstallFolder(folder, error)) {
    claim.message = error;
    return claim;
  }
  platform::FolderLock held;
  // Only busy ends the claim here: locked keeps the lock in the claim, and failed goes on without
  // one.
  switch (held.tryLock(installPath, error)) {
    case platform::FolderLock::Result::locked:
      claim.locks.push_back(std::move(held));
      break;
    case platform::FolderLock::Result::busy:
      claim.status = FolderClaim::Status::busy;
      claim.message = "another installation is running in " + platform::pathToNarrow(installPath) +
                      "; wait for it to end or choose another folder";
      return claim;
    case platform::FolderLock::Result::failed:
      // A file system without locks (some network file systems): the installation goes on,
      // and the user is told it is not guarded.
      claim.message = "cannot lock " + platform::pathToNarrow(installPath) + " against other installations (" + error +
                      "); make sure no other installation uses it";
      break;
  }
  // Checked again under the lock: another installation may have been writing there.
  if (auto problem = installFolderProblem(installPath)) {
    claim.message = *problem;
    // A claim refused after locking keeps no locks.
    claim.locks.clear();
    return claim;
  }
  // The platform returns a reason only when the folder refuses new files.
  if (auto refused = platform::folderRefusesNewFiles(installPath)) {
    claim.message = "cannot create files in " + platform::pathToNarrow(installPath) + " (" + *refused + ")";
    claim.locks.clear();
    return claim;
  }
  // The staging folder is made only after every check has passed under the lock.
  if (!prepareStagingFolder(installPath, madeFolder, error)) {
    claim.message = error;
    claim.locks.clear();
    return claim;
  }
  // A ready claim may still carry the failed-lock warning set above.
  claim.status = FolderClaim::Status::ready;
  return claim;
}

}  // namespace tocata::app
