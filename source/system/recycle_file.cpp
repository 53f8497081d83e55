#include "system/recycle_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "platform/disk_space.h"
#include "platform/file_atomic.h"
#include "platform/file_trust.h"
#include "platform/local_time.h"
#include "platform/mount_point.h"
#include "platform/xdg_dirs.h"
#include "platform/file_path.h"

namespace tocata::system {
namespace {

// The trash info's Path is a URL-escaped path ("/" kept).
std::string escapePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string deletionDate() {
  auto t = platform::localTimeNow();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

namespace fs = std::filesystem;

// Makes `folder` when it is missing, private to the user (0700) when this call made it.
std::error_code makeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::create_directory(folder, ec)) {
    std::error_code ignored;  // a folder that keeps the umask's mode is still a working trash
    fs::permissions(folder, fs::perms::owner_all, ignored);
  }
  return ec;
}

// Makes the trash's two folders, files/ and info/; the first failure names its folder and the
// system's reason ("Read-only file system", "Permission denied"), never a later consequence.
std::error_code makeTrashFolders(const fs::path& trash, std::string& problem) {
  for (const fs::path& folder : {trash / "files", trash / "info"}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(fs::symlink_status(folder, ec))) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
      problem = "cannot make the trash folder " + platform::pathToNarrow(folder) + ": " + ec.message();
      return ec;
    }
  }
  return {};
}

// A trash folder of the user's below a file system's top: a real folder (not a link) that
// belongs to the running user, made when missing.
bool usableTopTrash(const fs::path& folder, std::string& why) {
  if (const auto ec = makeFolder(folder)) {
    why = "cannot make " + platform::pathToNarrow(folder) + ": " + ec.message();
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec)) || !platform::ownedByRunningUser(folder)) {
    why = platform::pathToNarrow(folder) + " is not a folder of this user";
    return false;
  }
  return true;
}

// The trash on the file system whose top is `topdir`, by the freedesktop rules:
// $topdir/.Trash/$uid when $topdir/.Trash is a folder (not a link) with the sticky bit (an
// administrator's shared trash), else $topdir/.Trash-$uid. Nothing, with the reason, when
// neither can be used.
std::optional<fs::path> topTrash(const fs::path& topdir, std::string& why) {
  const std::string uid = std::to_string(platform::runningUserId());
  std::error_code ec;
  const fs::path shared = topdir / ".Trash";
  const fs::file_status status = fs::symlink_status(shared, ec);
  if (fs::is_directory(status) && (status.permissions() & fs::perms::sticky_bit) != fs::perms::none &&
      usableTopTrash(shared / uid, why)) {
    return shared / uid;
  }
  if (usableTopTrash(topdir / (".Trash-" + uid), why)) return topdir / (".Trash-" + uid);
  return std::nullopt;
}

}  // namespace

int recycleFile(const std::filesystem::path& path) {
  std::string problem;
  return recycleFile(path, problem);
}

int recycleFile(const std::filesystem::path& path, std::string& problem) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) {
    problem = "cannot tell where " + platform::pathToNarrow(path) + " is: " + ec.message();
    return ec.value();
  }
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  if (!fs::exists(fs::symlink_status(absolute, ec))) {
    problem = "there is nothing at " + platform::pathToNarrow(absolute);
    return ENOENT;
  }

  // An entry is only ever renamed into a trash on its own file system, never copied: a copy of
  // a large folder takes long, needs room twice, and a move killed half way leaves it twice.
  const fs::path folder = absolute.parent_path();
  const fs::path dataHome = platform::dataHome();
  const fs::path homeTrash = dataHome.empty() ? fs::path() : dataHome / "Trash";
  fs::path trash;
  fs::path topdir;  // the file system's top for a trash there; empty for the home's trash
  if (!homeTrash.empty() && platform::sameFileSystem(folder, homeTrash).value_or(true)) {
    trash = homeTrash;
    if (const auto made = makeTrashFolders(trash, problem)) return made.value();
    std::error_code ignored;  // an older trash keeps its mode when it cannot be changed
    fs::permissions(trash, fs::perms::owner_all, ignored);
  } else {
    topdir = platform::mountPointOf(folder);
    std::string why = topdir.empty() ? "its file system's top cannot be found" : std::string();
    const std::optional<fs::path> found = topdir.empty() ? std::nullopt : topTrash(topdir, why);
    if (!found) {
      problem = "the trash cannot take it: it is on another file system than " +
                (homeTrash.empty() ? std::string("the home") : platform::pathToNarrow(homeTrash)) + ", and no trash on its own (" +
                (topdir.empty() ? platform::pathToNarrow(absolute) : platform::pathToNarrow(topdir)) + ") can be used: " + why;
      return EXDEV;
    }
    trash = *found;
    if (const auto made = makeTrashFolders(trash, problem)) return made.value();
  }

  const std::string stem = platform::pathToNarrow(absolute.stem());
  const std::string extension = platform::pathToNarrow(absolute.extension());
  // A trash on the entry's own file system records the path from that file system's top.
  const std::string recorded = topdir.empty() ? platform::pathToNarrow(absolute) : platform::pathToNarrow(absolute.lexically_relative(topdir));
  const std::string info = "[Trash Info]\nPath=" + escapePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? platform::pathToNarrow(absolute.filename()) : stem + "." + std::to_string(n) + extension;
    auto infoPath = trash / "info" / (name + ".trashinfo");
    auto target = trash / "files" / name;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // The info file claims the name; whoever creates it first owns it.
    if (!platform::createFileExclusively(infoPath, info)) continue;
    fs::rename(absolute, target, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(infoPath, ignored);
      problem = ec == std::errc::cross_device_link
                    ? "the trash cannot take it: it is on another file system than " + platform::pathToNarrow(trash)
                    : "cannot move it into " + platform::pathToNarrow((trash / "files")) + ": " + ec.message();
      return ec.value() != 0 ? ec.value() : EIO;
    }
    return 0;
  }
  problem = "the trash " + platform::pathToNarrow(trash) + " holds too many entries of that name";
  return EEXIST;
}

}  // namespace tocata::system
