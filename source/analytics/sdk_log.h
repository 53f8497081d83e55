#pragma once
// The SDK's own log: one file per application key under the data home's
// "CorvaneTallyLog" folder, a time-stamped line per call, banners at start and end, a size
// limit applied when the log is opened, and a 2000 ms lock wait so that a stuck writer never
// blocks the SDK. Process-wide; every function may be called from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tocata::analytics {

inline constexpr std::string_view kInitLogBanner =
    "**********************************InitLogFile**********************************";
inline constexpr std::string_view kEndLogBanner =
    "**********************************EndLogFile***********************************\n";
inline constexpr std::string_view kLongLogMessage = "Input va_list too long, won't show the values!!!!!!!!";
// Files larger than this are considered for trimming when the log is opened.
inline constexpr std::size_t kLogTrimThreshold = 0x1FFFF;
// A message needing this many UTF-16 units or more is replaced by kLongLogMessage.
inline constexpr std::size_t kLogMessageLimit = 2048;

// Opens the log for the key (nothing when it is open already): creates the folders, trims the
// file when it is too large, writes the InitLogFile banner.
void logOpen(std::u16string_view appKey);

// One line, printf-style; "%s" takes UTF-8 text. Does nothing while the log is closed.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the EndLogFile banner and closes the log (nothing when it is closed).
void logClose();

// The size limit on a whole file's text: what to rewrite the file with, or nothing when it stays
// as it is (small enough, or no InitLogFile banner in its second half).
std::optional<std::string> trimmedLogText(std::string_view text);

}  // namespace tocata::analytics
