/*
 * Reaches files below a trusted root one component at a time with openat and O_NOFOLLOW, each step
 * relative to a folder that is already open. openFolders returns the last folder's descriptor;
 * createFoldersBelow only closes it, while writeFileBelow makes a temporary file there and renames
 * it over the name.
 */
#include "platform/link_safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"

namespace tocata::platform {
namespace {


std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// The components of `relative`, or nothing when it is absolute or steps up.
std::optional<std::vector<std::string>> components(const std::filesystem::path& relative) {
  // a/./b gives {a, b}, while a/../b and /a give nothing; empty parts and single dots are skipped.
  if (relative.is_absolute()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::nullopt;
    parts.push_back(name);
  }
  return parts;
}

// Opens the folder root/parts[0]/.../parts[count-1], making missing ones, never following a link.
int openFolders(const std::filesystem::path& root, const std::vector<std::string>& parts, std::size_t count,
                std::string& error) {
  // The root itself is opened through any links in its path; only the components below it refuse
  // links.
  UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    error = describe("cannot open the folder", root, errno);
    return -1;
  }
  std::filesystem::path reached = root;
  for (std::size_t i = 0; i < count; ++i) {
    reached /= parts[i];
    int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder is made and then opened again; EEXIST means another process made it first,
    // and the second open checks it like any other.
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(dir.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
        error = describe("cannot make the folder", reached, errno);
        return -1;
      }
      next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int e = errno;
      struct stat info {};
      // O_NOFOLLOW fails with ELOOP on a link and O_DIRECTORY with ENOTDIR on other non-folders,
      // so the entry is looked at to say which.
      if ((e == ELOOP || e == ENOTDIR) && ::fstatat(dir.get(), parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        error = reached.string() + (S_ISLNK(info.st_mode) ? " is a symbolic link; it is not followed"
                                                          : " is not a folder");
      } else {
        error = describe("cannot open the folder", reached, e);
      }
      return -1;
    }
    dir.reset(next);
  }
  return dir.release();  // the caller closes it
}


}  // namespace

bool createFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                        std::string& error) {
  const auto parts = components(relative);
  if (!parts) {
    error = "the path " + relative.string() + " leaves " + root.string();
    return false;
  }
  UniqueFd dir(openFolders(root, *parts, parts->size(), error));
  return dir.get() >= 0;
}

bool writeFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                    std::string_view content, std::string& error, unsigned mode) {
  const auto parts = components(relative);
  if (!parts || parts->empty()) {
    error = "the path " + relative.string() + " is not a file name below " + root.string();
    return false;
  }
  // Only the folders above the file are opened or made; the last component is the file's name.
  UniqueFd dir(openFolders(root, *parts, parts->size() - 1, error));
  if (dir.get() < 0) return false;
  const std::string& name = parts->back();
  const std::filesystem::path target = root / relative;

  static std::atomic<unsigned> counter{0};
  // Unique per process and call; a leading dot keeps the half-written file out of listings.
  const std::string temp =
      "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  // O_EXCL refuses a name that already exists, even a link, so the data goes only into a file made
  // here.
  UniqueFd file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   static_cast<mode_t>(mode)));
  if (file.get() < 0) {
    error = describe("cannot create a file beside", target, errno);
    return false;
  }
  bool ok = writeAll(file.get(), content);
  int e = errno;
  if (ok && ::fsync(file.get()) != 0) {
    ok = false;
    e = errno;
  }
  // A failing close counts as a failed write, so an error reported only at close still stops the
  // rename.
  if (::close(file.release()) != 0 && ok) {
    ok = false;
    e = errno;
  }
  // renameat replaces the name in one step, a link at that name included, so readers see either
  // the old file or the new one.
  if (ok && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    error = describe("cannot write", target, e);
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return false;
  }
  // Makes the rename itself durable; a failure here leaves a correct file, so it is not an error.
  ::fsync(dir.get());
  return true;
}

std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maxBytes) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The buffer is cut to what was read; a cap of zero gives an empty string.
  std::string bytes(maxBytes, '\0');
  std::size_t got = 0;
  while (got < maxBytes) {
    ssize_t n = ::read(file.get(), bytes.data() + got, maxBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace tocata::platform
