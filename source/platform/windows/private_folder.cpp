#include "platform/private_folder.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/random.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {
namespace {

// The current user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  windows::UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  wchar_t* text = nullptr;
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return {};
  }
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

// Removes `path` and everything below it. A link or junction inside is removed as itself; what
// it points at is never entered.
void removeTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      const DWORD attributes = entry.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeTree(child);
        ::RemoveDirectoryW(child.c_str());
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::filesystem::path temporaryFolder() {
  // TMP, TEMP, USERPROFILE, else the Windows folder, as the system decides.
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return {};
  std::filesystem::path folder(std::wstring(buffer, length));
  return folder.has_filename() ? folder : folder.parent_path();
}

PrivateFolder::~PrivateFolder() {
  // What cannot be removed stays behind in a folder nobody else can enter; the owner has no
  // one left to tell at this point.
  if (!path_.empty()) removeTree(path_.native());
}

bool PrivateFolder::create(const std::filesystem::path& parent, const std::string& prefix, std::string& error) {
  if (!path_.empty()) {
    error = "the folder " + windows::narrow(path_.native()) + " was already made";
    return false;
  }
  // Only this user, with full control, inherited by everything made inside; nothing is taken
  // from the parent folder's list (P: protected).
  const std::wstring sid = currentUserSid();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                         (L"D:P(A;OICI;FA;;;" + sid + L")").c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    error = "cannot make a folder in " + windows::narrow(parent.native()) + ": " + windows::errorText(::GetLastError());
    return false;
  }
  std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  DWORD code = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && code == ERROR_ALREADY_EXISTS; ++attempt) {
    unsigned char bytes[6];
    if (!randomBytes(bytes, sizeof bytes)) {
      code = ::GetLastError();
      break;
    }
    std::string name = prefix;
    for (unsigned char b : bytes) name.push_back(kLetters[b % (sizeof kLetters - 1)]);
    const std::filesystem::path candidate = parent / windows::wide(name);
    if (::CreateDirectoryW(candidate.c_str(), &attributes)) {
      path_ = candidate;
      return true;
    }
    code = ::GetLastError();
  }
  error = "cannot make a folder in " + windows::narrow(parent.native()) + ": " + windows::errorText(code);
  return false;
}

}  // namespace tocata::platform
