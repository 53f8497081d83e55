#include "app/install_folder.h"

#include <filesystem>

#include "core/flavour.h"
#include "platform/file_path.h"

namespace tocata::app {
namespace fs = std::filesystem;

std::u16string installFolderFor(const std::u16string& requested) {
  const fs::path path = platform::toFileSystemPath(requested);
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
  if (fs::is_directory(path, ec)) return true;
  if (fs::exists(path, ec)) {
    error = path.string() + " exists and is not a folder";
    return false;
  }
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path)) {
    error = "cannot create " + path.string() + ": " + (ec ? ec.message() : std::string("unknown error"));
    return false;
  }
  return true;
}

fs::path stagingFolderOf(const std::u16string& installFolder) {
  if (installFolder.empty()) return {};
  fs::path dir = platform::toFileSystemPath(trimmedFolder(installFolder));
  if (dir == dir.root_path()) return dir;
  return dir.parent_path();
}

FolderClaim claimInstallFolders(const std::u16string& folder) {
  FolderClaim claim;
  claim.status = FolderClaim::Status::unusable;
  const std::u16string trimmed = trimmedFolder(folder);
  if (auto problem = folderNameProblem(trimmed)) {
    claim.message = *problem;
    return claim;
  }
  const fs::path installPath = platform::toFileSystemPath(trimmed);
  const fs::path staging = stagingFolderOf(trimmed);
  std::error_code ec;
  // Making the staging folder (and its parents) loses nothing another installation has; the
  // locks need the folders to exist.
  if (!staging.empty() && !fs::is_directory(staging, ec)) {
    std::string error;
    if (!validateAndCreateInstallFolder(platform::fromFileSystemPath(staging), error)) {
      claim.message = error;
      return claim;
    }
  }
  auto lock = [&](const fs::path& path) {
    platform::FolderLock held;
    std::string error;
    switch (held.tryLock(path, error)) {
      case platform::FolderLock::Result::locked:
        claim.locks.push_back(std::move(held));
        return true;
      case platform::FolderLock::Result::busy:
        claim.status = FolderClaim::Status::busy;
        claim.message = "another installation is running in " + path.string() +
                        " or puts its downloads there; wait for it to end or choose another folder";
        return false;
      case platform::FolderLock::Result::failed:
        // A file system without locks (some network file systems): the installation goes on,
        // and the user is told it is not guarded.
        claim.message = "cannot lock " + path.string() + " against other installations (" + error +
                        "); make sure no other installation uses it";
        return true;
    }
    return false;
  };
  if (!staging.empty() && !lock(staging)) return claim;
  std::string error;
  if (!validateAndCreateInstallFolder(folder, error)) {
    claim.message = error;
    return claim;
  }
  if (!fs::equivalent(installPath, staging, ec) && !lock(installPath)) return claim;
  for (const fs::path& path : {staging, installPath}) {
    if (path.empty()) continue;
    if (auto refused = platform::folderRefusesNewFiles(path)) {
      claim.message = "cannot create files in " + path.string() + " (" + *refused + ")";
      if (path == staging) claim.message += "; the downloads are put there, beside the installation folder";
      claim.locks.clear();
      return claim;
    }
  }
  claim.status = FolderClaim::Status::ready;
  return claim;
}

}  // namespace tocata::app
