#pragma once
// Moving a file or folder to the user's trash (freedesktop Trash: files/ and info/ under
// $XDG_DATA_HOME/Trash, or the trash on the entry's own file system), where the desktop's trash
// view can restore it.
#include <filesystem>
#include <string>

namespace tocata::system {

// 0 when the entry was moved to the trash; otherwise an error number (ENOENT when there is
// nothing at `path`) and the entry stays where it was; the second form also says why in one
// line that names the folder concerned ("cannot make the trash folder F: Read-only file
// system").
//
// The entry is only ever renamed, never copied: on the file system of the home's trash it goes
// there; on another one it goes to that file system's own trash ($topdir/.Trash/$uid when the
// administrator made $topdir/.Trash with the sticky bit, else $topdir/.Trash-$uid, made when
// missing), and when none there can be used it stays ("the trash cannot take it: it is on
// another file system ...", EXDEV).
int recycleFile(const std::filesystem::path& path);
int recycleFile(const std::filesystem::path& path, std::string& problem);

}  // namespace tocata::system
