#include "system/recycle_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/file_atomic.h"
#include "platform/local_time.h"
#include "platform/xdg_dirs.h"

namespace tocata::system {
namespace {

// The trash info's Path is a URL-escaped absolute path ("/" kept).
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

// Moves across file systems by copying and then removing the source.
std::error_code moveEntry(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return ec;
  ec.clear();
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                        ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove_all(to, ignored);  // a half copy is worth nothing
    return ec;
  }
  std::filesystem::remove_all(from, ec);
  return ec;
}

}  // namespace

int recycleFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return ec.value();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  if (!std::filesystem::exists(std::filesystem::symlink_status(absolute, ec))) return ENOENT;

  const auto trash = platform::dataHome() / "Trash";
  if (trash == "Trash") return ENOENT;  // no home to hold a trash
  std::filesystem::create_directories(trash / "files", ec);
  std::filesystem::create_directories(trash / "info", ec);
  std::filesystem::permissions(trash, std::filesystem::perms::owner_all, ec);
  if (!std::filesystem::is_directory(trash / "info", ec) || !std::filesystem::is_directory(trash / "files", ec)) {
    return ec ? ec.value() : ENOTDIR;
  }

  const std::string stem = absolute.stem().string();
  const std::string extension = absolute.extension().string();
  const std::string info = "[Trash Info]\nPath=" + escapePath(absolute.string()) +
                           "\nDeletionDate=" + deletionDate() + "\n";
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 ? absolute.filename().string() : stem + "." + std::to_string(n) + extension;
    auto infoPath = trash / "info" / (name + ".trashinfo");
    auto target = trash / "files" / name;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) continue;
    // The info file claims the name; whoever creates it first owns it.
    if (!platform::createFileExclusively(infoPath, info)) continue;
    auto moved = moveEntry(absolute, target);
    if (moved) {
      std::filesystem::remove(infoPath, ec);
      return moved.value() != 0 ? moved.value() : EIO;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace tocata::system
