/*
 * Gives each Windows test its own empty folder under the user's temporary folder, with helpers
 * that read and write whole files and make junctions inside it. A ScratchFolder builds its path
 * from the running test's suite, name and process id. It empties and creates that folder when
 * constructed and deletes it with its content when destroyed. makeJunction builds a mount-point
 * reparse buffer by hand and sets it on a newly created empty folder.
 */
#pragma once
// For the Windows tests of source/platform: a fresh folder under the user's temporary folder,
// removed with its content at the end of the test, and junctions (the links any user may make).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tocata::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    // The process id keeps two runs of one test apart, giving for example tocata-Suite-Case-1234.
    path_ = std::filesystem::path(base) / ("tocata-" + name + "-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte in binary mode; a file that cannot be opened gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete on return.
  std::ofstream(path, std::ios::binary) << text;
}

// Makes `link` (a new, empty folder) a junction to the folder `target` (absolute).
inline bool makeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are needed to open a folder at all, and the reparse-point flag opens the
  // folder itself rather than what it may point to.
  HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring print = target.native();
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // Eight bytes of tag, data length and reserved field, then eight of offsets and lengths, then
  // the names: 44 bytes in the example, with data length 8 + 28 = 36.
  std::vector<unsigned char> buffer(8 + 8 + names, 0);
  auto put16 = [&buffer](std::size_t at, std::size_t value) {
    const auto v = static_cast<USHORT>(value);
    std::memcpy(buffer.data() + at, &v, sizeof v);
  };
  const ULONG tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, 8 + names);                                     // data length
  put16(8, 0);                                             // substitute name offset
  put16(10, substitute.size() * sizeof(wchar_t));          // substitute name length
  // Offsets count from the names at byte 16, and lengths leave out the NUL, so the print name
  // starts at 18 in the example.
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));    // print name offset
  put16(14, print.size() * sizeof(wchar_t));               // print name length
  std::memcpy(buffer.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              print.size() * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  ::CloseHandle(folder);
  return ok != 0;
}

}  // namespace tocata::test
