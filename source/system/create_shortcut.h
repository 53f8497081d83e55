#pragma once
// Desktop launchers: the freedesktop form of the shell links the installer leaves behind.
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::system {

// The launcher file for a link name: a ".lnk" suffix becomes ".desktop" (any other name gets
// ".desktop" appended).
std::filesystem::path launcherPath(const std::filesystem::path& linkPath);

// Writes a launcher that runs `target` with `arguments` (each one argument, quoted as needed),
// named after the link file's base name, with `description` as its comment and `iconPath` as
// its icon when they are not empty. An existing launcher of that name is replaced. False when
// target or link path is empty, when the base name is empty or holds a character that is not
// allowed in file names on every desktop the installer serves (\ / : * ? " < > | and control
// characters), or when the file could not be written.
bool createShortcut(const std::filesystem::path& target, const std::filesystem::path& linkPath,
                    const std::string& description, const std::vector<std::string>& arguments,
                    const std::filesystem::path& iconPath);

// The desktop folder launchers go to. Linux has no desktop shared by all users, so this is the
// user's own (XDG_DESKTOP_DIR, user-dirs.dirs, ~/Desktop); empty when no home is known.
std::filesystem::path allUsersDesktop();

}  // namespace tocata::system
