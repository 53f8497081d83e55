#include "analytics/sdk_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "analytics/tally_folders.h"
#include "analytics/timed_lock.h"
#include "platform/debug_output.h"
#include "platform/file_atomic.h"
#include "platform/file_read.h"
#include "platform/local_time.h"
#include "platform/process_ids.h"
#include "platform/text.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {
namespace {

constexpr auto kLockWait = std::chrono::milliseconds(2000);

struct LogState {
  platform::Mutex stateMutex;
  bool initialised GUARDED_BY(stateMutex) = false;
  std::filesystem::path path GUARDED_BY(stateMutex);
  CTimedLock writeLock;  // around every file access; a waiter gives up after kLockWait
};

// Never destroyed: lines written by SDK threads late in process exit must find it intact.
LogState& logState() {
  static auto* state = new LogState;
  return *state;
}

// The largest log that is read for trimming; a larger one is left as it is, like a log without
// a banner in its second half.
constexpr std::size_t kMaxLogRead = 64u << 20;

void trimFile(const std::filesystem::path& path) {
  // The log is the SDK's own file: a link, FIFO or device at its name is never read, and the
  // log is then neither trimmed nor written (see logLine).
  const platform::FileContents file = platform::readRegularFile(path, kMaxLogRead, platform::FollowLinks::no);
  if (file.status != platform::ReadStatus::ok || file.bytes.size() <= kLogTrimThreshold) return;
  if (auto kept = trimmedLogText(file.bytes)) {
    std::string error;
    platform::writeFileAtomically(path, *kept, error);  // a failure leaves the whole log, still usable
  }
}

std::string formatMessage(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0) return {};
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  std::string message(buffer.data(), static_cast<size_t>(needed));
  if (platform::utf8ToUtf16(message).size() >= kLogMessageLimit) return std::string(kLongLogMessage);
  return message;
}

}  // namespace

std::optional<std::string> trimmedLogText(std::string_view text) {
  if (text.size() <= kLogTrimThreshold) return std::nullopt;
  size_t pos = 0;
  while ((pos = text.find(kInitLogBanner, pos)) != std::string_view::npos) {
    if (pos * 2 >= text.size()) return std::string(text.substr(pos));
    pos += kInitLogBanner.size();
  }
  return std::nullopt;
}

void logOpen(std::u16string_view appKey) {
  LogState& state = logState();
  std::filesystem::path path;
  {
    platform::MutexLock lock(state.stateMutex);
    if (state.initialised) return;
    state.path = logFileFor(appKey, true);
    state.initialised = true;
    path = state.path;
  }
  if (state.writeLock.try_lock_for(kLockWait)) {
    if (!path.empty()) trimFile(path);
    state.writeLock.unlock();
  }
  logLine("%s", std::string(kInitLogBanner).c_str());
}

void logLine(const char* format, ...) {
  if (format == nullptr) return;
  LogState& state = logState();
  std::filesystem::path path;
  {
    platform::MutexLock lock(state.stateMutex);
    if (!state.initialised) return;
    path = state.path;
  }
  const platform::LocalTime t = platform::localTimeNow();
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%02d-%02d %02d:%02d:%02d.%03d:", t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
  va_list args;
  va_start(args, format);
  const std::string message = formatMessage(format, args);
  va_end(args);
  const std::string line = std::string(prefix) + "[" + std::to_string(platform::currentProcessId()) + "-" +
                           std::to_string(platform::currentThreadId()) + "]\t" + message + "\n";
  const std::string bytes = platform::utf16ToLocale(platform::utf8ToUtf16(line));

  if (!state.writeLock.try_lock_for(kLockWait)) {
    platform::debugOutput("!!!!!WriteLogTimeOut!!!!!");
    return;
  }
  // A line that cannot be written (not a regular file at the log's name, disk full) is lost;
  // the log is diagnostics only.
  if (!path.empty()) platform::appendToOwnFile(path, bytes);
  state.writeLock.unlock();
}

void logClose() {
  LogState& state = logState();
  {
    platform::MutexLock lock(state.stateMutex);
    if (!state.initialised) return;
  }
  logLine("%s", std::string(kEndLogBanner).c_str());
  platform::MutexLock lock(state.stateMutex);
  state.initialised = false;
  state.path.clear();
}

}  // namespace tocata::analytics
