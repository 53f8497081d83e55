/*
 * Starts child programs with CreateProcessW from a UTF-8 argument array. commandLine joins the
 * array into one quoted wide string, environmentBlock lays the requested NAME=VALUE entries over
 * this process's environment, and startProcess passes both with an attribute list naming only the
 * request's standard handles. Those handles are marked inheritable only while gStartMutex is held
 * around CreateProcessW and are cleared right after, so two starts through startProcess do not
 * pass each other's handles.
 */
#include "platform/windows/process_start.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/windows/wide_text.h"

namespace tocata::platform::windows {
namespace {

void appendQuoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument falls through to be written as "", since nothing at all would drop it from
  // the child's argv.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote; before any other
    // character they stay as they are.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  // Trailing backslashes are doubled so the closing quote is not read as escaped.
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

// This process's environment with `extra` in place of the variables of the same names (names
// compared without case, as Windows does).
std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    // The block is NUL-terminated strings ending at an empty one.
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    ::FreeEnvironmentStringsW(block);
  }
  auto nameOf = [](const std::wstring& entry) {
    // A leading "=" belongs to the name (the per-drive folders "=C:=...").
    const std::size_t equals = entry.find(L'=', 1);
    std::wstring name = entry.substr(0, equals);
    for (wchar_t& c : name) c = static_cast<wchar_t>(::towupper(c));
    return name;
  };
  for (const std::string& added : extra) {
    const std::wstring entry = wide(added);
    const std::wstring name = nameOf(entry);
    // Every entry with the same name is removed first, so among duplicates in extra the last one
    // wins.
    std::erase_if(entries, [&](const std::wstring& e) { return nameOf(e) == name; });
    entries.push_back(entry);
  }
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Handles are made inheritable only for the moment of one start, so a child started by another
// thread at the same time never inherits this child's pipe (and keeps it open).
std::mutex gStartMutex;

}  // namespace

std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      std::wstring name = wide(argv[0]);
      std::erase(name, L'"');  // a program name cannot hold one
      line = L"\"" + name + L"\"";
    } else {
      line.push_back(L' ');
      appendQuoted(line, wide(argv[i]));
    }
  }
  return line;
}

HANDLE openNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool startProcess(const StartRequest& request, PROCESS_INFORMATION& started, std::string& error) {
  std::vector<std::string> argv = request.argv;
  // With no argv the program's own path becomes argv[0].
  if (argv.empty()) argv.push_back(narrow(request.program.native()));
  std::wstring line = commandLine(argv);
  std::wstring environment = environmentBlock(request.environment);

  HANDLE handles[3] = {request.input, request.output, request.error};
  std::vector<HANDLE> inherited;
  // Null handles are skipped and a handle used twice, such as output and error, is listed once.
  for (HANDLE h : handles) {
    if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> listBuffer(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  // Without the list, CreateProcessW inherits every handle this process has marked inheritable.
  const bool haveList = ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = request.input;
  info.StartupInfo.hStdOutput = request.output;
  info.StartupInfo.hStdError = request.error;
  if (haveList) info.lpAttributeList = list;
  // CREATE_UNICODE_ENVIRONMENT is needed because environmentBlock builds a wide block.
  DWORD flags = request.creationFlags | CREATE_UNICODE_ENVIRONMENT | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // A program started by one without a console gets no window of its own.
  if (::GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
  BOOL ok = FALSE;
  DWORD code = ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(gStartMutex);
    for (HANDLE h : inherited) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // line.data() is passed because CreateProcessW may write into the command line buffer.
    ok = ::CreateProcessW(request.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                          request.workingDirectory.empty() ? nullptr : request.workingDirectory.c_str(),
                          &info.StartupInfo, &started);
    // The error is read before SetHandleInformation can replace it.
    code = ::GetLastError();
    for (HANDLE h : inherited) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  if (haveList) ::DeleteProcThreadAttributeList(list);
  if (!ok) {
    // CreateProcessW reports a missing working folder as ERROR_DIRECTORY, so that case gets its
    // own message.
    if (code == ERROR_DIRECTORY && !request.workingDirectory.empty()) {
      error = "cannot run " + narrow(request.program.native()) + ": the working folder " +
              narrow(request.workingDirectory.native()) + " does not exist";
    } else {
      error = "cannot run " + narrow(request.program.native()) + ": " + errorText(code);
    }
    return false;
  }
  return true;
}

}  // namespace tocata::platform::windows
