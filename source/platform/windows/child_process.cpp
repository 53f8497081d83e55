#include "platform/child_process.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/windows/process_start.h"
#include "platform/windows/wide_text.h"

// The child runs in a job object of its own that kills everything in it when its last handle
// closes: when the ChildProcess ends it, and when this process dies in any way (the system then
// closes the handle). What the child starts joins its job. Windows has no pseudo-terminal that a
// program can read here (a pseudo-console under Wine gives its output nowhere), so
// `pseudoTerminal` is a pipe too, and no death of the starting thread is seen: the child lives
// until it ends, is ended, or this process dies. Without signals, a killed child's exit code is
// the one Linux reports for SIGKILL (137); `terminate` asks politely with Ctrl-Break to a child
// in its own process group (console programs only) before it ends the job.
namespace tocata::platform {
namespace {

HANDLE asHandle(int value) { return value < 0 ? nullptr : ::LongToHandle(value); }
int asInt(HANDLE handle) { return handle == nullptr ? -1 : ::HandleToLong(handle); }

constexpr UINT kKilledExitCode = 128 + 9;

// A pipe whose reading end (ours) allows waiting with a time limit: a named pipe with
// overlapped reads, as anonymous pipes have none.
bool makePipe(HANDLE& readEnd, HANDLE& writeEnd, DWORD& error) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\tocata-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
  readEnd = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                               65536, 0, nullptr);
  if (readEnd == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    readEnd = nullptr;
    return false;
  }
  writeEnd = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (writeEnd == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    ::CloseHandle(readEnd);
    readEnd = writeEnd = nullptr;
    return false;
  }
  return true;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (started() && !reaped_) {
    kill();
    reap(true);
  }
  if (outputFd_ >= 0) ::CloseHandle(asHandle(outputFd_));
  if (pidFd_ >= 0) ::CloseHandle(asHandle(pidFd_));
  if (jobHandle_ >= 0) ::CloseHandle(asHandle(jobHandle_));
}

bool ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& argv,
                         const ChildOptions& options, std::string& error) {
  if (started()) {
    error = "a child was already started";
    return false;
  }
  windows::UniqueHandle nullDevice(windows::openNullDevice());
  windows::UniqueHandle readEnd;
  windows::UniqueHandle writeEnd;
  windows::StartRequest request;
  request.program = program;
  request.argv = argv;
  request.workingDirectory = options.workingDirectory;
  request.environment = options.environment;
  request.input = nullDevice.get();
  switch (options.output) {
    case ChildOutput::discarded:
      request.output = request.error = nullDevice.get();
      break;
    case ChildOutput::inherited:
      request.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
      request.error = ::GetStdHandle(STD_ERROR_HANDLE);
      break;
    case ChildOutput::pipe:
    case ChildOutput::pseudoTerminal: {
      HANDLE r = nullptr;
      HANDLE w = nullptr;
      DWORD code = 0;
      if (!makePipe(r, w, code)) {
        error = "cannot make a pipe: " + windows::errorText(code);
        return false;
      }
      readEnd.reset(r);
      writeEnd.reset(w);
      request.output = request.error = w;
      break;
    }
  }
  const bool ownGroup = options.ownSession || options.output == ChildOutput::pseudoTerminal;
  windows::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job || !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    error = "cannot make a job object: " + windows::errorText(::GetLastError());
    return false;
  }
  // Suspended until it is in the job, so nothing it starts escapes it.
  request.creationFlags = CREATE_SUSPENDED | (ownGroup ? CREATE_NEW_PROCESS_GROUP : 0);
  PROCESS_INFORMATION info{};
  if (!windows::startProcess(request, info, error)) return false;
  if (!::AssignProcessToJobObject(job.get(), info.hProcess)) {
    const DWORD code = ::GetLastError();
    ::TerminateProcess(info.hProcess, kKilledExitCode);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    error = "cannot run " + windows::narrow(program.native()) + " in a job object: " + windows::errorText(code);
    return false;
  }
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  pid_ = static_cast<int>(info.dwProcessId);
  pidFd_ = asInt(info.hProcess);
  jobHandle_ = asInt(job.release());
  outputFd_ = asInt(readEnd.release());  // the write end closes here: only the child holds it
  ownGroup_ = ownGroup;
  reaped_ = false;
  exitCode_ = -1;
  return true;
}

ChildProcess::ReadResult ChildProcess::read(char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs) {
  got = 0;
  HANDLE pipe = asHandle(outputFd_);
  if (pipe == nullptr) return ReadResult::end;
  windows::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED pending{};
  pending.hEvent = event.get();
  const DWORD want = capacity > 65536 ? 65536 : static_cast<DWORD>(capacity);
  DWORD count = 0;
  if (!::ReadFile(pipe, buffer, want, &count, &pending)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_IO_PENDING) return ReadResult::end;  // ERROR_BROKEN_PIPE: the child closed its side
    const DWORD wait = ::WaitForSingleObject(event.get(), timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (wait != WAIT_OBJECT_0) ::CancelIoEx(pipe, &pending);
    // Waits for the read or its cancellation: bytes that arrived meanwhile are kept.
    if (!::GetOverlappedResult(pipe, &pending, &count, TRUE)) {
      return ::GetLastError() == ERROR_OPERATION_ABORTED ? ReadResult::timeout : ReadResult::end;
    }
  }
  if (count == 0) return ReadResult::end;
  got = count;
  return ReadResult::data;
}

bool ChildProcess::ended(int timeoutMs) {
  HANDLE process = asHandle(pidFd_);
  if (process == nullptr) return true;
  return ::WaitForSingleObject(process, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

bool ChildProcess::reap(bool block) {
  if (!started()) return false;
  if (reaped_) return true;
  if (!ended(block ? -1 : 0)) return false;
  DWORD code = 0;
  exitCode_ = ::GetExitCodeProcess(asHandle(pidFd_), &code) ? static_cast<int>(code) : -1;
  reaped_ = true;
  return true;
}

std::optional<int> ChildProcess::waitFor(int timeoutMs) {
  if (!started()) return std::nullopt;
  if (reaped_) return exitCode_;
  if (!ended(timeoutMs)) return std::nullopt;
  reap(true);
  return exitCode_;
}

int ChildProcess::wait() {
  if (!started()) return -1;
  reap(true);
  if (outputFd_ >= 0) {
    ::CloseHandle(asHandle(outputFd_));
    outputFd_ = -1;
  }
  return exitCode_;
}

void ChildProcess::kill() {
  if (!started() || reaped_) return;
  if (ownGroup_) {
    ::TerminateJobObject(asHandle(jobHandle_), kKilledExitCode);
  } else {
    ::TerminateProcess(asHandle(pidFd_), kKilledExitCode);
  }
}

int ChildProcess::terminate(int graceMs) {
  if (!started()) return -1;
  if (!reaped_ && !ended(0)) {
    // Ctrl-Break reaches a process group on this process's console only.
    if (ownGroup_ && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_))) ended(graceMs);
    // Whatever is left of it, and with its own group what it started (the job), ends now.
    if (ownGroup_) {
      ::TerminateJobObject(asHandle(jobHandle_), kKilledExitCode);
    } else {
      ::TerminateProcess(asHandle(pidFd_), kKilledExitCode);
    }
  }
  reap(true);
  return exitCode_;
}

}  // namespace tocata::platform
