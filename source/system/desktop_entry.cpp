/*
 * Turns a DesktopEntry into desktop-file text and writes it, and tells the installer's own entries
 * from other files by a role mark in the [Desktop Entry] group. renderDesktopEntry quotes each
 * Exec argument, then escapes every value. writeInstallerEntry adds the mark, refuses a path
 * holding anything not marked for the same role, announces the write and writes atomically.
 * removeInstallerEntry reads the mark back the same way, so only a file with that exact role line
 * is replaced or removed.
 */
#include "system/desktop_entry.h"

#include <cstdio>
#include <sstream>
#include <system_error>

#include "core/messages.h"
#include "platform/file_atomic.h"
#include "platform/file_read.h"
#include "system/outside_writes.h"
#include "system/recycle_file.h"
#include "platform/file_path.h"

namespace tocata::system {

// Example: `a b%` holds a space and becomes `"a b%%"`, while `x%y` has no reserved character and
// becomes `x%%y`. An empty argument becomes `""`, so it still counts as one argument.
std::string quoteExecArgument(std::string_view argument) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool needsQuotes = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (needsQuotes) out += '"';
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (needsQuotes) out += '"';
  return out;
}

std::string escapeDesktopValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // Readers drop blanks after "="; a leading space must be written as an escape.
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string renderDesktopEntry(const DesktopEntry& entry) {
  std::string exec;
  for (const auto& arg : entry.exec) {
    if (!exec.empty()) exec += ' ';
    exec += quoteExecArgument(arg);
  }
  // Added after quoting, so its "%" is not doubled and a reader still expands it as a field code.
  if (!entry.execFieldCode.empty()) exec += ' ' + entry.execFieldCode;

  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeDesktopValue(entry.name) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + escapeDesktopValue(entry.comment) + "\n";
  // The quoted Exec line is escaped again as a value, so a backslash added by quoting is doubled
  // in the file: argument `a"b` becomes `"a\"b"`, then `"a\\"b"`.
  text += "Exec=" + escapeDesktopValue(exec) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + escapeDesktopValue(entry.icon) + "\n";
  // The trailing ";" closes the list that MimeType holds, even when it holds one type.
  if (!entry.mimeType.empty()) text += "MimeType=" + escapeDesktopValue(entry.mimeType) + ";\n";
  if (entry.noDisplay) text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  // Keys are written as given and only their values escaped; the installer's role mark reaches the
  // file through here, as the last line.
  for (const auto& [key, value] : entry.extra) text += key + "=" + escapeDesktopValue(value) + "\n";
  return text;
}

bool writeDesktopEntry(const std::filesystem::path& path, const DesktopEntry& entry, bool executable,
                       std::string& error) {
  return platform::writeFileAtomically(path, renderDesktopEntry(entry), error, executable ? 0755u : 0644u);
}

bool writeDesktopEntry(const std::filesystem::path& path, const DesktopEntry& entry, bool executable) {
  std::string error;
  if (!writeDesktopEntry(path, entry, executable, error)) {
    core::sayProblem(error);
    return false;
  }
  return true;
}

std::string_view entryRoleName(EntryRole role) {
  switch (role) {
    case EntryRole::launcher: return "launcher";
    case EntryRole::autostart: return "autostart";
    case EntryRole::schemeHandler: return "scheme-handler";
  }
  // Reached only for a value outside the three enumerators, such as one made by a cast.
  return "unknown";
}

bool isInstallerEntryText(std::string_view text, EntryRole role) {
  const std::string mark = std::string(kInstallerEntryKey) + "=" + std::string(entryRoleName(role));
  std::istringstream lines{std::string(text)};
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    // Any line starting with "[" opens a group; the mark counts only inside [Desktop Entry] and
    // only as an exact line, so spaces around "=" or a mark in another group do not match.
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (inGroup && line == mark) return true;
  }
  return false;
}

bool isInstallerEntry(const std::filesystem::path& path, EntryRole role) {
  // A launcher is a few hundred bytes; anything far larger is not one of the installer's.
  const auto read = platform::readRegularFile(path, 64u << 10, platform::FollowLinks::no);
  return read.status == platform::ReadStatus::ok && isInstallerEntryText(read.bytes, role);
}

bool writeInstallerEntry(const std::filesystem::path& path, const DesktopEntry& entry, EntryRole role,
                         bool executable, std::string& error) {
  std::error_code ec;
  // symlink_status, so a link (even a dangling one) counts as taken; a status error reads as
  // nothing there.
  const bool taken = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  if (taken && !isInstallerEntry(path, role)) {
    error = platform::pathToNarrow(path) + " is there already and was not made by this installer; it is left as it is";
    return false;
  }
  DesktopEntry marked = entry;
  // The mark goes on a copy, leaving the caller's entry unchanged; the same rendered text is
  // announced and then written.
  marked.extra.emplace_back(kInstallerEntryKey, entryRoleName(role));
  const std::string text = renderDesktopEntry(marked);
  // Announced before anything is made, the folder included, so the record of what was there
  // before is whole.
  announceOutsideChange(OutsideChange::fileWrite(path, text));
  if (std::filesystem::create_directories(path.parent_path(), ec); ec) {
    error = "cannot create " + platform::pathToNarrow(path.parent_path()) + ": " + ec.message();
    return false;
  }
  return platform::writeFileAtomically(path, text, error, executable ? 0755u : 0644u);
}

bool removeInstallerEntry(const std::filesystem::path& path, EntryRole role, bool toTrash) {
  if (!isInstallerEntry(path, role)) return true;  // nothing of the installer's there
  announceOutsideChange(OutsideChange::fileRemoval(path));
  // Only a 0 from recycleFile counts as removed.
  if (toTrash) return recycleFile(path) == 0;
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

// Works on bytes: "Demo Valley" becomes "Demo-Valley", and each byte of a multi-byte UTF-8
// character becomes its own "-", so "é" gives "--".
std::string desktopFileIdPart(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
    out += ok ? c : '-';
  }
  return out;
}

}  // namespace tocata::system
