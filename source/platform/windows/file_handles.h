#pragma once
// Inside source/platform/windows/ only: files opened through CreateFileW, the way every file of
// the Windows side is opened, and their handles as C runtime descriptors where a header speaks
// of descriptors.
#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/windows/wide_text.h"

namespace tocata::platform::windows {

// Every opener shares reading, writing and deleting: a file the program holds open never stops
// another program (or the program's own atomic replace) from working on it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

enum class AtName { follow, noFollow };

// Opens `path` (CreateFileW with kShareAll; folders too). With `noFollow`, a symbolic link or
// junction at the name itself is opened as itself (and reported by isLink); a reparse point that
// only marks a file (a cloud placeholder, a deduplicated file) is opened as the file it is.
// Null with the system's code in `error` on failure.
HANDLE openPath(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags, AtName atName,
                DWORD& error);

// Whether the open handle is a symbolic link or a junction (a name-surrogate reparse point).
bool isLink(HANDLE handle);
// Whether the open handle is a regular file: a disk file that is no folder and no link.
bool isRegularFile(HANDLE handle);
bool isFolder(HANDLE handle);

// Where the symbolic link or junction open at `handle` (opened with noFollow) points: a relative
// link's text as it is, an absolute one without the system's "\??\" prefix. Nothing for
// anything else.
std::optional<std::filesystem::path> linkTarget(HANDLE handle);

// Puts the file open at `temp` (opened with DELETE access and kShareAll) in place of `target`
// and closes it. A reader holding the old file open (sharing its deletion) keeps reading the old
// content where the system can rename that way (NTFS since Windows 10 1709); elsewhere the file
// is closed and renamed by name, which another program holding the old file open without
// sharing its deletion (a virus scanner, an editor) blocks for a moment: that is tried again a
// few times before the answer is final. False with the system's code in `error`.
bool renameOver(UniqueHandle& temp, const std::filesystem::path& tempPath, const std::filesystem::path& target,
                DWORD& error);

// A C runtime descriptor owning `handle` (closed when the descriptor is); -1, with the handle
// closed, when none can be made.
int toDescriptor(HANDLE handle, int flags);
// The handle behind a descriptor; null for -1 or a descriptor that is not open.
HANDLE handleOf(int fd);

// errno's nearest value for a system code, for callers that name errors through errno.
int errnoFor(DWORD code);

}  // namespace tocata::platform::windows
