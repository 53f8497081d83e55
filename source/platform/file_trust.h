#pragma once
// Whether a settings file can be trusted: a file that steers the program (where it downloads
// from, which certificates it trusts) is only as safe as the people who can change it.
#include <filesystem>
#include <optional>
#include <string>

namespace tocata::platform {

// When `path` is a symbolic link whose target does not exist, says so in one line ("is a link
// to TARGET, which does not exist"); nothing otherwise.
std::optional<std::string> brokenLinkProblem(const std::filesystem::path& path);

// Nothing when only root or the running user can change the file at `path`: the file (a link
// is followed) belongs to root or to the running user and neither its group nor others may
// write it, and every folder on the way to it, and to the link itself, belongs to root or to the
// running user and is not writable by others unless its sticky bit is set (as /tmp's is).
// Otherwise one line saying what is wrong, as "can be changed by its group or others (mode
// 0664)" or "is a link to T, which lies in F, a folder others can write to (mode 0777)".
// A path that does not exist is "does not exist".
std::optional<std::string> untrustedFileProblem(const std::filesystem::path& path);

// The running user's id (the effective one).
unsigned runningUserId();

// Whether `path` itself (a link is not followed) belongs to the running user.
bool ownedByRunningUser(const std::filesystem::path& path);

}  // namespace tocata::platform
