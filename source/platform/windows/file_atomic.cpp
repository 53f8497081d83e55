/*
 * Replaces files whole: the content goes to a hidden temporary file beside the target, is flushed
 * to disk, and renameOver then puts that file in the target's place with one rename. The variant
 * that follows links first walks the chain of links at the name, so the file at its end is
 * replaced and not the link. Appending and exclusive creation write in place, without a temporary
 * file.
 */
#include "platform/file_atomic.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

// The permission bits (`mode`) have no meaning here: a new file takes its folder's inherited
// access list, as every file a Windows program makes does.
namespace tocata::platform {
namespace {

std::string describe(const char* what, const std::filesystem::path& path, DWORD error) {
  return std::string(what) + " " + windows::narrow(path.native()) + ": " + windows::errorText(error);
}

bool writeAllTo(HANDLE handle, std::string_view content) {
  while (!content.empty()) {
    // WriteFile takes a 32-bit count, so at most 1 GiB goes per call; a 3 GiB view takes three
    // calls.
    const DWORD chunk = content.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(content.size());
    DWORD written = 0;
    // A write that moves nothing but reports no error ends the loop as a failure instead of
    // spinning forever.
    if (!::WriteFile(handle, content.data(), chunk, &written, nullptr) || written == 0) return false;
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, std::string& error,
                         unsigned) {
  static std::atomic<unsigned> counter{0};
  // Unique per process and call; a leading dot keeps the half-written file out of listings.
  const std::filesystem::path temp =
      path.parent_path() / (L"." + path.filename().native() + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter.fetch_add(1)));
  // CREATE_NEW fails if the name exists, so an existing file is never reused. renameOver needs the
  // DELETE access to rename through the handle.
  windows::UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, windows::kShareAll, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = describe("cannot create", temp, ::GetLastError());
    return false;
  }
  const bool ok = writeAllTo(file.get(), content) && ::FlushFileBuffers(file.get());
  // The code is taken before closing and deleting, since those calls may overwrite the thread's
  // last error.
  DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
  if (!ok) {
    file.reset();
    error = describe("cannot write", temp, code);
    ::DeleteFileW(temp.c_str());
    return false;
  }
  // renameOver closes the handle whether or not it succeeds; on failure the temporary file still
  // exists and is deleted by name.
  if (!windows::renameOver(file, temp, path, code)) {
    error = describe("cannot replace", path, code);
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

bool writeFileAtomicallyThroughLinks(const std::filesystem::path& path, std::string_view content,
                                     std::string& error, unsigned mode) {
  std::filesystem::path target = path;
  // Each pass opens the name without following it; a name that cannot be opened or is no link ends
  // the walk, and that name is written. The forty-first link fails instead, so a loop of links
  // cannot run forever.
  for (int hops = 0;; ++hops) {
    DWORD code = 0;
    windows::UniqueHandle at(
        windows::openPath(target, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, windows::AtName::noFollow, code));
    if (!at || !windows::isLink(at.get())) break;
    if (hops == 40) {
      error = describe("cannot follow", path, ERROR_CANT_RESOLVE_FILENAME);
      return false;
    }
    const auto next = windows::linkTarget(at.get());
    if (!next) {
      error = describe("cannot follow", target, ERROR_CANT_RESOLVE_FILENAME);
      return false;
    }
    // A relative link is relative to the folder holding it.
    target = next->is_absolute() ? *next : target.parent_path() / *next;
  }
  // The mode is passed on, but the Windows writer ignores it.
  return writeFileAtomically(target, content, error, mode);
}

bool appendToOwnFile(const std::filesystem::path& path, std::string_view bytes) {
  DWORD code = 0;
  // OPEN_ALWAYS creates the file when it is missing. With only FILE_APPEND_DATA access, each write
  // lands at the end of the file.
  windows::UniqueHandle file(windows::openPath(path, FILE_APPEND_DATA, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                               windows::AtName::noFollow, code));
  // A link is not written through, nor a pipe or device name.
  if (!file || !windows::isRegularFile(file.get())) return false;
  return writeAllTo(file.get(), bytes);
}

bool createFileExclusively(const std::filesystem::path& path, std::string_view content) {
  // No sharing and CREATE_NEW: the call fails if the name exists, and no one else can open the
  // file while it is being written.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = writeAllTo(handle, content);
  ::CloseHandle(handle);
  // A partly written file is removed, so a failed write leaves no file under the name.
  if (!ok) ::DeleteFileW(path.c_str());
  return ok;
}

}  // namespace tocata::platform
