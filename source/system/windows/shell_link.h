#pragma once
// Inside source/system/windows/ only: writing and reading shell links (.lnk) through the
// shell's link object, and telling the installer's links from everybody else's.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::system::windows {

// What a link the installer writes holds.
struct LinkContent {
  std::filesystem::path target;
  std::vector<std::string> arguments;  // each one argument, quoted as the program will read it
  std::string description;             // the tip the shell shows; the mark is added to it
  std::filesystem::path workingFolder;
  std::filesystem::path icon;  // an .ico file; empty: the program's own icon
};

// The installer's links carry this at the end of their description (the tip the shell shows),
// "Demo Valley (Tocata installer)": the one field of a link that every shell keeps when it
// writes and reads it. A link at the same name without it is the user's or another program's
// and is never replaced or removed.
inline constexpr std::string_view kInstallerLinkMark = "(Tocata installer)";

// The description a link gets: `description` and the mark, or the mark alone.
std::string markedDescription(std::string_view description);

// One argument as the program's start-up code (CommandLineToArgvW's rules) reads it back:
// as it is when it holds no space, tab, line end or quote and is not empty, else in quotes
// with each quote escaped and the backslashes before a quote, or before the closing quote,
// doubled.
std::string quoteArgument(std::string_view argument);

// A link as the shell reads it.
struct LinkRead {
  std::filesystem::path target;
  std::string arguments;
  std::string description;
  std::filesystem::path workingFolder;
  std::filesystem::path icon;
  int iconIndex = 0;
};
// Nothing when `path` is not a regular file of at most 64 KiB (a folder, a link of the file
// system, a missing file) or the shell cannot read it as a link.
std::optional<LinkRead> readLink(const std::filesystem::path& path);

enum class LinkOwner { none, installer, other };
// Whose is what stands at `path`: nothing there, the installer's link (it carries the mark), or
// anything else (another link, a file that is no link, a folder, a file-system link).
LinkOwner linkOwner(const std::filesystem::path& path);

// Writes the link beside `path` first and then puts it in place in one step, announcing the
// write with the link's bytes before that step (system/outside_writes.h). False with the reason.
bool writeLink(const std::filesystem::path& path, const LinkContent& content, std::string& error);

}  // namespace tocata::system::windows
