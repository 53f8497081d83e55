#include "platform/file_trust.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

// On Windows "root or the running user" are the accounts that can change any file anyway: the
// system (LocalSystem), the Administrators group and TrustedInstaller, and the running user.
// What may change a file is its access list: an allowing entry for anyone else that grants
// writing (for a folder: deleting or renaming what is inside, which is how a file there is
// replaced; making new files or folders there is not), or a change of the list or the owner.
// Denying entries are not weighed: an entry that would allow is reported even when another
// denies it, which can only make the answer stricter.
namespace tocata::platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kChangesFile = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                               GENERIC_ALL;
constexpr DWORD kChangesFolder = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The running user's SID, read once.
const std::vector<unsigned char>& runningUser() {
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> out;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
    windows::UniqueHandle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return out;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(user);
    out.assign(bytes, bytes + ::GetLengthSid(user));
    return out;
  }();
  return sid;
}

bool isRunningUser(PSID sid) {
  const auto& user = runningUser();
  return !user.empty() && ::IsValidSid(sid) && ::EqualSid(sid, const_cast<unsigned char*>(user.data()));
}

bool isTrusted(PSID sid) {
  if (isRunningUser(sid)) return true;
  if (::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  // TrustedInstaller, the service that owns the system's own files.
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return false;
  const bool installer = std::wstring(text) == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  ::LocalFree(text);
  return installer;
}

// "DOMAIN\name" of an account, else its SID as text.
std::string accountName(PSID sid) {
  wchar_t name[256] = {}, domain[256] = {};
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use{};
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) && name[0] != L'\0') {
    return domain[0] != L'\0' ? windows::narrow(domain) + "\\" + windows::narrow(name) : windows::narrow(name);
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string out = windows::narrow(text);
  ::LocalFree(text);
  return out;
}

std::string pathText(const fs::path& path) { return windows::narrow(path.native()); }

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// What is wrong with the owner and access list of the open `handle`, or nothing: "belongs to
// X, ..." or "can be changed by X".
std::optional<std::string> securityProblem(HANDLE handle, DWORD changes) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &list, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return "has an access list that cannot be read (" + windows::errorText(code) + ")";
  std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  if (owner == nullptr || !isTrusted(owner)) {
    return "belongs to " + (owner != nullptr ? accountName(owner) : std::string("no one")) +
           ", neither an administrator, the system nor the user running this";
  }
  if (list == nullptr) return std::string("can be changed by anyone (it has no access list)");
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(list, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries only passed on to what is made inside do not apply to the object itself.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & changes) != 0 && !isTrusted(sid)) {
      return "can be changed by " + accountName(sid) + " (its access list lets them)";
    }
  }
  return std::nullopt;
}

// Opens `path` for its owner and access list; the handle and the system's code.
windows::UniqueHandle openForSecurity(const fs::path& path, windows::AtName atName, DWORD& error) {
  return windows::UniqueHandle(windows::openPath(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, atName,
                                                 error));
}

// The full path of the open `handle` (every link resolved), without the "\\?\" prefix; nothing
// with `error` set when the system cannot tell it.
std::optional<fs::path> finalPath(HANDLE handle, DWORD& error) {
  std::wstring text(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
    if (length == 0) {
      error = ::GetLastError();
      return std::nullopt;
    }
    if (length < text.size()) {
      text.resize(length);
      if (text.rfind(L"\\\\?\\UNC\\", 0) == 0) return fs::path(L"\\\\" + text.substr(8));
      if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
      return fs::path(text);
    }
    text.assign(length, L'\0');
  }
  error = ERROR_INSUFFICIENT_BUFFER;
  return std::nullopt;
}

std::optional<fs::path> realLocation(const fs::path& path, DWORD& error) {
  const windows::UniqueHandle handle = openForSecurity(path, windows::AtName::follow, error);
  if (!handle) return std::nullopt;
  return finalPath(handle.get(), error);
}

// What is wrong with `folder` and the folders above it, up to the drive's root, or nothing.
std::optional<std::string> folderProblem(fs::path folder) {
  for (;;) {
    DWORD error = 0;
    const windows::UniqueHandle handle = openForSecurity(folder, windows::AtName::follow, error);
    if (!handle) return "lies in " + pathText(folder) + ", which cannot be looked at (" + windows::errorText(error) + ")";
    if (auto problem = securityProblem(handle.get(), kChangesFolder)) {
      return "lies in " + pathText(folder) + ", a folder that " + *problem;
    }
    // The root (of a drive or a share) has been looked at.
    if (!folder.has_relative_path() || folder.parent_path() == folder) return std::nullopt;
    folder = folder.parent_path();
  }
}

}  // namespace

std::optional<std::string> brokenLinkProblem(const fs::path& path) {
  DWORD error = 0;
  const windows::UniqueHandle own = openForSecurity(path, windows::AtName::noFollow, error);
  if (!own || !windows::isLink(own.get())) return std::nullopt;
  const windows::UniqueHandle followed = openForSecurity(path, windows::AtName::follow, error);
  if (followed || !missing(error)) return std::nullopt;
  const auto target = windows::linkTarget(own.get());
  return "is a link to " + (target ? pathText(*target) : std::string("a target that cannot be read")) +
         ", which does not exist";
}

std::optional<std::string> untrustedFileProblem(const fs::path& path) {
  DWORD error = 0;
  const windows::UniqueHandle own = openForSecurity(path, windows::AtName::noFollow, error);
  if (!own) {
    return missing(error) ? std::string("does not exist") : "cannot be looked at (" + windows::errorText(error) + ")";
  }
  if (auto broken = brokenLinkProblem(path)) return broken;

  // The link's own folder: whoever can replace what is in it can put another link in its place.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(L".");
  const auto folder = realLocation(parent, error);
  if (!folder) return "lies in " + pathText(parent) + ", which cannot be looked at (" + windows::errorText(error) + ")";
  if (auto problem = folderProblem(*folder)) return problem;

  std::string prefix;
  if (windows::isLink(own.get())) {
    const auto real = realLocation(path, error);
    if (!real) return "is a link that cannot be followed (" + windows::errorText(error) + ")";
    prefix = "is a link to " + pathText(*real) + ", which ";
    if (auto problem = folderProblem(real->parent_path())) return prefix + *problem;
  }
  const windows::UniqueHandle file = openForSecurity(path, windows::AtName::follow, error);
  if (!file) return prefix + "cannot be looked at (" + windows::errorText(error) + ")";
  if (auto problem = securityProblem(file.get(), kChangesFile)) return prefix + *problem;
  return std::nullopt;
}

unsigned runningUserId() {
  // The last part of the user's SID (its relative id: 1000 and up for the machine's own users).
  const auto& user = runningUser();
  if (user.empty()) return 0;
  PSID sid = const_cast<unsigned char*>(user.data());
  const UCHAR parts = *::GetSidSubAuthorityCount(sid);
  return parts == 0 ? 0 : static_cast<unsigned>(*::GetSidSubAuthority(sid, parts - 1U));
}

bool ownedByRunningUser(const fs::path& path) {
  DWORD error = 0;
  const windows::UniqueHandle handle = openForSecurity(path, windows::AtName::noFollow, error);
  if (!handle) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  return owner != nullptr && isRunningUser(owner);
}

}  // namespace tocata::platform
