/*
 * Holds the handle-level file work of the Windows side. It opens a name with or without following
 * a link there, and tells links, folders and regular files apart with one attribute-and-tag query.
 * It reads a link's target from its reparse data and replaces a file by renaming an open handle,
 * falling back to a by-name move that is retried a few times. It also converts between handles, C
 * runtime descriptors and errno values. A reparse point counts as a link only when its tag is a
 * name surrogate; other reparse points count as the file they mark.
 */
#include "platform/windows/file_handles.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tocata::platform::windows {

namespace {

// The attributes and the reparse tag come back from one query. False on failure, which each caller
// takes as "not that kind of file".
bool attributeTag(HANDLE handle, FILE_ATTRIBUTE_TAG_INFO& info) {
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) != 0;
}

}  // namespace

HANDLE openPath(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags, AtName atName,
                DWORD& error) {
  // BACKUP_SEMANTICS lets folders be opened like files; callers check what they got.
  flags |= FILE_FLAG_BACKUP_SEMANTICS;
  // FILE_FLAG_OPEN_REPARSE_POINT opens the reparse point itself instead of what it leads to.
  const DWORD linkFlag = atName == AtName::noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags | linkFlag, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return nullptr;
  }
  if (linkFlag != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (attributeTag(handle, tag) && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        !IsReparseTagNameSurrogate(tag.ReparseTag)) {
      // Not a link: the file behind the mark is what the caller wants.
      ::CloseHandle(handle);
      // Opened again without the reparse flag so the system resolves the mark. OPEN_EXISTING holds
      // because the first open just found the file.
      handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return nullptr;
      }
    }
  }
  error = ERROR_SUCCESS;
  return handle;
}

bool isLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return attributeTag(handle, tag) && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool isFolder(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // A junction or directory link also carries the directory attribute; the link check keeps it
  // from counting as a folder.
  return attributeTag(handle, tag) && (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isLink(handle);
}

bool isRegularFile(HANDLE handle) {
  // Pipes, consoles and character devices report another file type and are refused before any
  // attribute is read.
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!attributeTag(handle, tag)) return false;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // A reparse point that is not a name surrogate, such as a cloud placeholder, still counts as a
  // regular file.
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || !IsReparseTagNameSurrogate(tag.ReparseTag);
}

std::optional<std::filesystem::path> linkTarget(HANDLE handle) {
  // The layout of the reply for symbolic links and junctions (mount points).
  struct Reply {
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
  };
  alignas(8) unsigned char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  // A reply shorter than the fixed header is refused before any field of it is read.
  if (!::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got, nullptr) ||
      got < sizeof(Reply)) {
    return std::nullopt;
  }
  Reply reply;
  std::memcpy(&reply, buffer, sizeof reply);
  // The name offsets count from the end of the fixed 16-byte header. Symbolic links carry a 4-byte
  // flags word there first, so for them the names start at byte 20.
  std::size_t names = sizeof reply;
  bool relative = false;
  if (reply.tag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    if (got < names + sizeof flags) return std::nullopt;
    std::memcpy(&flags, buffer + names, sizeof flags);
    relative = (flags & 1) != 0;  // SYMLINK_FLAG_RELATIVE
    names += sizeof flags;
  } else if (reply.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  // The name must lie inside the bytes returned: a symbolic link's name at offset 0 with length 40
  // needs at least 60 bytes.
  if (names + reply.substituteOffset + reply.substituteLength > got) return std::nullopt;
  // The length is in bytes, so a 40-byte name holds 20 UTF-16 characters.
  std::wstring target(reply.substituteLength / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer + names + reply.substituteOffset, reply.substituteLength);
  if (!relative && target.rfind(L"\\??\\", 0) == 0) target.erase(0, 4);
  return std::filesystem::path(target);
}

// FILE_INFO_BY_HANDLE_CLASS's FileRenameInfoEx, declared by the headers only for newer targets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool renameOver(UniqueHandle& temp, const std::filesystem::path& tempPath, const std::filesystem::path& target,
                DWORD& error) {
  const std::wstring& name = target.native();
  // The structure already holds one name character, so the buffer has room to spare, and it is
  // zero-filled, which leaves the root-directory handle null.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // The first field is the flags word since Windows 10 1607 (the headers name it only for
  // newer targets than the program's).
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  // The flags are copied over the first field by memcpy because the headers name that field only
  // for newer targets. Replacing with POSIX semantics lets the rename succeed while others hold
  // the old file open with delete sharing.
  std::memcpy(buffer.data(), &flags, sizeof flags);
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.c_str(), name.size() * sizeof(wchar_t));
  const bool renamed =
      ::SetFileInformationByHandle(temp.get(), kFileRenameInfoEx, rename, static_cast<DWORD>(buffer.size())) != 0;
  // The handle is closed whether or not the rename worked, as callers expect, and the fallback
  // moves the file by name.
  temp.reset();
  if (renamed) return true;
  // Only access-denied and sharing errors are retried. Six tries are made, with sleeps of 20, 40,
  // 80, 160 and 320 ms between them, about 0.6 s in all.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(tempPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 5) return false;
    ::Sleep(20u << attempt);
  }
}

int toDescriptor(HANDLE handle, int flags) {
  // _O_BINARY is added so the runtime never translates line ends. On failure the handle is closed
  // here, so the caller owns nothing either way.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE handleOf(int fd) {
  if (fd < 0) return nullptr;
  const intptr_t handle = ::_get_osfhandle(fd);
  // Both -1 and -2 from the runtime become null, so callers test a single value.
  return handle == -1 || handle == -2 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

// Codes not listed become EIO; for example, a sharing violation becomes EACCES, like a denied
// access.
int errnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace tocata::platform::windows
