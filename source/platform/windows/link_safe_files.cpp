#include "platform/link_safe_files.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

// Windows has no openat for programs: each folder on the way is opened as itself (a symbolic
// link or junction is seen, never entered) and kept open without sharing its deletion until the
// work is done, so no checked folder can be renamed away or replaced by a link while the path
// through it is used.
namespace tocata::platform {
namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, DWORD error) {
  return what + " " + windows::narrow(path.native()) + ": " + windows::errorText(error);
}

// The components of `relative`, or nothing when it is absolute or steps up.
std::optional<std::vector<std::wstring>> components(const std::filesystem::path& relative) {
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  std::vector<std::wstring> parts;
  for (const auto& part : relative) {
    const std::wstring name = part.native();
    if (name.empty() || name == L".") continue;
    if (name == L"..") return std::nullopt;
    parts.push_back(name);
  }
  return parts;
}

HANDLE pinFolder(const std::filesystem::path& path, DWORD& error) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// The folders root/parts[0]/.../parts[count-1], made where missing and held in `held`; the path
// reached, or nothing with `error` set.
std::optional<std::filesystem::path> openFolders(const std::filesystem::path& root,
                                                 const std::vector<std::wstring>& parts, std::size_t count,
                                                 std::vector<windows::UniqueHandle>& held, std::string& error) {
  DWORD code = 0;
  // The root is trusted as it is, links and all: it is opened following them.
  HANDLE top = ::CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (top == INVALID_HANDLE_VALUE || !windows::isFolder(top)) {
    code = top == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_DIRECTORY;
    if (top != INVALID_HANDLE_VALUE) ::CloseHandle(top);
    error = describe("cannot open the folder", root, code);
    return std::nullopt;
  }
  held.emplace_back(top);
  std::filesystem::path reached = root;
  for (std::size_t i = 0; i < count; ++i) {
    reached /= parts[i];
    HANDLE next = pinFolder(reached, code);
    if (next == nullptr && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      if (!::CreateDirectoryW(reached.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        error = describe("cannot make the folder", reached, ::GetLastError());
        return std::nullopt;
      }
      next = pinFolder(reached, code);
    }
    if (next == nullptr) {
      error = describe("cannot open the folder", reached, code);
      return std::nullopt;
    }
    held.emplace_back(next);
    if (windows::isLink(next)) {
      error = windows::narrow(reached.native()) + " is a symbolic link; it is not followed";
      return std::nullopt;
    }
    if (!windows::isFolder(next)) {
      error = windows::narrow(reached.native()) + " is not a folder";
      return std::nullopt;
    }
  }
  return reached;
}

}  // namespace

bool createFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                        std::string& error) {
  const auto parts = components(relative);
  if (!parts) {
    error = "the path " + windows::narrow(relative.native()) + " leaves " + windows::narrow(root.native());
    return false;
  }
  std::vector<windows::UniqueHandle> held;
  return openFolders(root, *parts, parts->size(), held, error).has_value();
}

bool writeFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                    std::string_view content, std::string& error, unsigned) {
  const auto parts = components(relative);
  if (!parts || parts->empty()) {
    error = "the path " + windows::narrow(relative.native()) + " is not a file name below " +
            windows::narrow(root.native());
    return false;
  }
  std::vector<windows::UniqueHandle> held;
  const auto folder = openFolders(root, *parts, parts->size() - 1, held, error);
  if (!folder) return false;
  const std::filesystem::path target = *folder / parts->back();

  static std::atomic<unsigned> counter{0};
  // Unique per process and call; a leading dot keeps the half-written file out of listings.
  const std::filesystem::path temp = *folder / (L"." + parts->back() + L".tmp-" +
                                                std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                                std::to_wstring(counter.fetch_add(1)));
  windows::UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, windows::kShareAll, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    error = describe("cannot create a file beside", target, ::GetLastError());
    return false;
  }
  bool ok = true;
  std::string_view left = content;
  while (ok && !left.empty()) {
    const DWORD chunk = left.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left.size());
    DWORD written = 0;
    ok = ::WriteFile(file.get(), left.data(), chunk, &written, nullptr) && written > 0;
    left.remove_prefix(written);
  }
  ok = ok && ::FlushFileBuffers(file.get());
  DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
  if (!ok) file.reset();
  // The rename replaces a link at the name itself; it never writes through one.
  if (ok && !windows::renameOver(file, temp, target, code)) ok = false;
  if (!ok) {
    error = describe("cannot write", target, code);
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maxBytes) {
  DWORD code = 0;
  windows::UniqueHandle file(
      windows::openPath(path, GENERIC_READ, OPEN_EXISTING, 0, windows::AtName::noFollow, code));
  if (!file || !windows::isRegularFile(file.get())) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  std::size_t got = 0;
  while (got < maxBytes) {
    const std::size_t want = maxBytes - got > 0x40000000u ? 0x40000000u : maxBytes - got;
    DWORD n = 0;
    if (!::ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(want), &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace tocata::platform
