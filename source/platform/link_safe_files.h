#pragma once
// Files below a folder the installer trusts (the installation folder), reached without ever
// following a symbolic link on the way: every folder below the trusted one is opened with
// O_NOFOLLOW, one component at a time, so a link left in the tree (by a package, or by another
// program) can never send a write somewhere else.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tocata::platform {

// Creates the folders of `relative` below `root` that are missing. `root` must exist and is
// trusted as it is (it may itself be reached through links); `relative` must not be absolute
// nor hold "..". False with a one-line reason when a component is a link or not a folder, or
// a folder cannot be made.
bool createFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                        std::string& error);

// Writes `content` to root/relative whole or not at all (a new file beside it, flushed, then
// renamed over the name), creating missing folders as createFoldersBelow does. A link at the
// file's own name is replaced by the file, never written through. `mode` gives the permission
// bits (before the umask). False with a one-line reason; nothing outside `root` is touched.
bool writeFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                    std::string_view content, std::string& error, unsigned mode = 0644);

// Up to `maxBytes` from the start of `path` when it is a regular file: opened without following
// a link at its name and without waiting (a FIFO or device never blocks). Nothing when it is
// absent, a link, not a regular file or unreadable.
std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace tocata::platform
