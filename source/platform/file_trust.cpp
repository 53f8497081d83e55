/*
 * Judges whether only root or the running user can change a file and, when others can, returns one
 * line that reads as a continuation of the file's name. untrustedFileProblem rules out absent
 * paths and dangling links first, then checks the resolved folder chain, then a link target's
 * folder chain, and last the file's own owner and write bits.
 */
#include "platform/file_trust.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tocata::platform {
namespace {

std::string modeText(mode_t mode) {
  char text[8];
  // Keeps the permission and special bits as four octal digits: a folder with the sticky bit and
  // all permissions prints 1777, and a group-writable file prints 0664.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::string ownerText(uid_t owner) {
  return "belongs to user " + std::to_string(owner) + ", neither root nor the user running this";
}

// The real location of `path` (every link resolved); nothing with `error` set when it cannot be
// told.
std::optional<std::filesystem::path> realLocation(const std::filesystem::path& path, int& error) {
  // realpath with a null buffer allocates the result with malloc, and the unique_ptr hands it back
  // to free on every exit.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) {
    error = errno;
    return std::nullopt;
  }
  return std::filesystem::path(real.get());
}

// What is wrong with `folder` and the folders above it, or nothing.
std::optional<std::string> folderProblem(std::filesystem::path folder) {
  // Each pass checks one folder and then moves to its parent, so /home/u is checked, then /home,
  // then /.
  for (;;) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
      return "lies in " + folder.string() + ", which cannot be looked at (" + std::strerror(errno) + ")";
    }
    if (!trustedOwner(info.st_uid)) return "lies in " + folder.string() + ", a folder that " + ownerText(info.st_uid);
    // A folder that others may write is accepted only with its sticky bit, which keeps others from
    // renaming or removing entries they do not own.
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) {
      return "lies in " + folder.string() + ", a folder others can write to (mode " + modeText(info.st_mode) +
             ", no sticky bit)";
    }
    if (!folder.has_relative_path()) return std::nullopt;  // the root has been looked at
    folder = folder.parent_path();
  }
}

}  // namespace

std::optional<std::string> brokenLinkProblem(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  // A link whose target stat finds, or whose lookup fails for any reason other than a missing
  // name, is not reported here.
  if (::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) return std::nullopt;
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(path, ec);
  return "is a link to " + (ec ? std::string("a target that cannot be read") : target.string()) +
         ", which does not exist";
}

std::optional<std::string> untrustedFileProblem(const std::filesystem::path& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? std::string("does not exist")
                                               : "cannot be looked at (" + std::string(std::strerror(errno)) + ")";
  }
  if (auto broken = brokenLinkProblem(path)) return broken;

  // The link's own folder: whoever can write there can put another link in its place.
  int error = 0;
  // A bare file name has no parent part, so its folder is the working folder.
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto folder = realLocation(parent, error);
  if (!folder) return "lies in " + parent.string() + ", which cannot be looked at (" + std::strerror(error) + ")";
  if (auto problem = folderProblem(*folder)) return problem;

  const bool link = S_ISLNK(own.st_mode);
  std::string prefix;
  std::filesystem::path file = *folder / path.filename();
  if (link) {
    const auto real = realLocation(path, error);
    if (!real) return "is a link that cannot be followed (" + std::string(std::strerror(error)) + ")";
    file = *real;
    prefix = "is a link to " + file.string() + ", which ";
    // A link's target may live somewhere else, so the folders above the target are checked as
    // well.
    if (auto problem = folderProblem(file.parent_path())) return prefix + *problem;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return prefix + "cannot be looked at (" + std::strerror(errno) + ")";
  if (!trustedOwner(info.st_uid)) return prefix + ownerText(info.st_uid);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return prefix + "can be changed by its group or others (mode " + modeText(info.st_mode) + ")";
  }
  return std::nullopt;
}

unsigned runningUserId() { return static_cast<unsigned>(::geteuid()); }

bool ownedByRunningUser(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

}  // namespace tocata::platform
