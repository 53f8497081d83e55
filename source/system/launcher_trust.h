#pragma once
// Marking a launcher on the desktop as one the user trusts. GNOME's desktop (and Nautilus) run
// a launcher from the desktop only when it is executable and its GIO metadata says
// "trusted"; without the mark a double click asks first or shows the file's text.
#include <chrono>
#include <filesystem>

namespace tocata::system {

enum class TrustMark {
  marked,  // gio set the mark
  noGio,   // no gio on PATH: this desktop does not use the mark
  failed,  // gio could not be run, failed (no metadata service, say) or took too long
};

// gio answers within milliseconds; one that waits on a session service that never answers is
// given up after this long.
inline constexpr std::chrono::milliseconds kTrustTimeLimit{5000};

// Runs `gio set <launcher> metadata::trusted true` (gio found on PATH, started from an argument
// array with no shell, output discarded), waits up to `timeLimit` and kills it (with whatever
// it started) when it takes longer. The launcher's path is passed as an absolute path, so gio
// reads it as a file and never as an address or an option.
TrustMark markLauncherTrusted(const std::filesystem::path& launcher,
                              std::chrono::milliseconds timeLimit = kTrustTimeLimit);

}  // namespace tocata::system
