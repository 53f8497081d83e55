#pragma once
// Moving a file or folder to the user's trash (freedesktop Trash: files/ and info/ under
// $XDG_DATA_HOME/Trash), where the desktop's trash view can restore it.
#include <filesystem>

namespace tocata::system {

// 0 when the entry was moved to the trash; otherwise an error number (ENOENT when there is
// nothing at `path`) and the entry stays where it was.
int recycleFile(const std::filesystem::path& path);

}  // namespace tocata::system
