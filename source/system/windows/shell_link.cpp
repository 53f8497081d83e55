/*
 * Reads, classifies and writes Windows shell links through the shell's COM link object. writeLink
 * joins the arguments with quoteArgument, stamps the description with markedDescription, saves to
 * a file beside the link and renames it over the link. linkOwner calls readLink and treats a link
 * as the installer's when its description ends with kInstallerLinkMark. Each entry point opens its
 * own ComApartment and gives up when it is not ready.
 */
#include "system/windows/shell_link.h"

#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fstream>
#include <iterator>

#include "system/outside_writes.h"
#include "system/windows/shell_support.h"

namespace tocata::system::windows {
namespace {

// Far above any link (a few hundred bytes to a few KiB); a larger file is no link of ours.
constexpr std::uintmax_t kMaxLinkBytes = 64 * 1024;

// The shell keeps a link's description to this many characters, mark included.
constexpr std::size_t kMaxDescription = INFOTIPSIZE - 1;

// A COM interface pointer released at the end of its scope.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  // Hands out the held pointer's address for calls that fill it, such as CoCreateInstance and
  // QueryInterface; the destructor then releases what was filled in.
  void** out() { return reinterpret_cast<void**>(&pointer_); }

 private:
  T* pointer_ = nullptr;
};

std::string failure(const char* what, HRESULT result) {
  return std::string(what) + ": " + errorWords(static_cast<DWORD>(result));
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// An empty description yields the mark alone, so linkOwner's suffix test still matches.
std::string markedDescription(std::string_view description) {
  const std::string mark(kInstallerLinkMark);
  if (description.empty()) return mark;
  // A long description is cut, never the mark.
  const std::size_t room = kMaxDescription - mark.size() - 1;
  std::wstring text = wide(description);
  if (text.size() > room) text.resize(room);
  return narrow(text) + " " + mark;
}

// Follows the Windows command-line rules. For example, `a b\` becomes `"a b\\"` because the
// trailing backslash is doubled before the closing quote, and `say "hi"` becomes `"say \"hi\""`.
// An empty argument becomes `""` so it still counts as one argument.
std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote gets one of its own.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote
  quoted.push_back('"');
  return quoted;
}

std::optional<LinkRead> readLink(const std::filesystem::path& path) {
  // A missing file, a folder, a reparse point or a file over 64 KiB gives nothing before COM is
  // touched.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxLinkBytes) return std::nullopt;

  ComApartment com;
  if (!com.ready()) return std::nullopt;
  Com<IShellLinkW> link;
  Com<IPersistFile> file;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())) ||
      FAILED(link->QueryInterface(IID_IPersistFile, file.out())) || FAILED(file->Load(path.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  LinkRead read;
  std::wstring text(32768, L'\0');
  // Each getter writes a NUL-ended string, so the copy stops at the first NUL, not at the buffer's
  // 32768 characters.
  auto take = [&text]() { return std::wstring(text.c_str()); };
  if (SUCCEEDED(link->GetPath(text.data(), static_cast<int>(text.size()), nullptr, SLGP_RAWPATH))) read.target = take();
  // Cleared between getters so a failed getter leaves an empty string rather than the previous
  // field's text.
  text[0] = L'\0';
  if (SUCCEEDED(link->GetArguments(text.data(), static_cast<int>(text.size())))) read.arguments = narrow(take());
  text[0] = L'\0';
  if (SUCCEEDED(link->GetDescription(text.data(), static_cast<int>(text.size())))) read.description = narrow(take());
  text[0] = L'\0';
  if (SUCCEEDED(link->GetWorkingDirectory(text.data(), static_cast<int>(text.size())))) read.workingFolder = take();
  text[0] = L'\0';
  if (SUCCEEDED(link->GetIconLocation(text.data(), static_cast<int>(text.size()), &read.iconIndex))) read.icon = take();
  return read;
}

LinkOwner linkOwner(const std::filesystem::path& path) {
  // Only "file not found" or "path not found" count as no link. Any other failure, or a file
  // readLink rejects, is another owner's, so callers never take it for the installer's.
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LinkOwner::none : LinkOwner::other;
  }
  const auto read = readLink(path);
  if (!read) return LinkOwner::other;
  const std::string_view description = read->description;
  const bool marked = description.size() >= kInstallerLinkMark.size() &&
                      description.substr(description.size() - kInstallerLinkMark.size()) == kInstallerLinkMark;
  return marked ? LinkOwner::installer : LinkOwner::other;
}

bool writeLink(const std::filesystem::path& path, const LinkContent& content, std::string& error) {
  ComApartment com;
  if (!com.ready()) {
    error = "the shell's objects cannot be used on this thread";
    return false;
  }
  Com<IShellLinkW> link;
  HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out());
  if (FAILED(result)) {
    error = failure("the shell cannot make a link", result);
    return false;
  }
  std::string arguments;
  for (const auto& argument : content.arguments) {
    if (!arguments.empty()) arguments += ' ';
    arguments += quoteArgument(argument);
  }
  // The setters' results are not checked; a failure there shows only if Save fails.
  link->SetPath(content.target.c_str());
  link->SetArguments(wide(arguments).c_str());
  link->SetDescription(wide(markedDescription(content.description)).c_str());
  if (!content.workingFolder.empty()) link->SetWorkingDirectory(content.workingFolder.c_str());
  if (!content.icon.empty()) link->SetIconLocation(content.icon.c_str(), 0);

  Com<IPersistFile> file;
  if (result = link->QueryInterface(IID_IPersistFile, file.out()); FAILED(result)) {
    error = failure("the shell cannot save a link", result);
    return false;
  }
  // Beside the link, on its file system, so putting it in place is one rename.
  std::filesystem::path fresh = path;
  fresh += L".tocata-new";
  // On failure the half-written file is removed, so no `.tocata-new` file is left behind.
  if (result = file->Save(fresh.c_str(), TRUE); FAILED(result)) {
    error = failure(("cannot write " + pathText(fresh)).c_str(), result);
    std::error_code ec;
    std::filesystem::remove(fresh, ec);
    return false;
  }
  // Announced with the saved bytes before the rename, while the new file still exists under its
  // own name.
  announceOutsideChange(OutsideChange::fileWrite(path, readBytes(fresh)));
  // REPLACE_EXISTING lets an older link be overwritten. WRITE_THROUGH makes the call return only
  // once the move is on disk.
  if (!::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = "cannot put the link in place at " + pathText(path) + ": " + errorWords(::GetLastError());
    std::error_code ec;
    std::filesystem::remove(fresh, ec);
    return false;
  }
  return true;
}

}  // namespace tocata::system::windows
