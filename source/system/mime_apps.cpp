/*
 * Reads, edits and writes the user's mimeapps.list as lines of text. The functions that take text
 * edit or inspect it without touching files. setDefaultApplication and restoreDefaultApplication
 * wrap them: they read the list with readMimeAppsList and write the result atomically through
 * links. Only lines in a "[Default Applications]" group are looked at or changed; every other line
 * is carried over, ending with a newline on output. Types and values with control characters are
 * refused before any edit, so an edit cannot bring in lines of its own.
 */
#include "system/mime_apps.h"

#include <cstdio>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/messages.h"
#include "platform/file_atomic.h"
#include "platform/file_read.h"
#include "platform/xdg_dirs.h"
#include "system/outside_writes.h"

namespace tocata::system {

namespace {

// A list of defaults is a few kilobytes; a larger file is left alone.
constexpr std::size_t kMaxListBytes = 4u << 20;

// getline drops each "\n", and a final newline adds no empty line; a "\r" before it stays part of
// the line. Empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The key of a "key=value" line, without the spaces before "="; empty for other lines.
std::string lineKey(const std::string& line) {
  // Only the first "=" splits the line, so a value may itself contain "=".
  const auto equals = line.find('=');
  if (equals == std::string::npos) return {};
  // Spaces before the key are kept, so " a = b" has the key " a".
  std::string key = line.substr(0, equals);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

std::string lineValue(const std::string& line) {
  // Spaces after "=" are dropped but trailing ones stay: "t = a.desktop; " gives "a.desktop; ".
  std::string value = line.substr(line.find('=') + 1);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

}  // namespace

bool fitsOnAListLine(std::string_view text) {
  for (char c : text) {
    // Bytes from 0x80 up pass, so UTF-8 text fits; only C0 controls and DEL are refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::filesystem::path mimeAppsListPath() { return platform::configHome() / "mimeapps.list"; }

platform::FileContents readMimeAppsList() {
  return platform::readRegularFile(mimeAppsListPath(), kMaxListBytes, platform::FollowLinks::yes);
}

std::string withDefaultApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId) {
  // A refused type or id leaves the text as it was, without a message; setDefaultApplication
  // checks the same and reports it.
  if (!fitsOnAListLine(mimeType) || !fitsOnAListLine(desktopId)) return std::string(text);
  std::vector<std::string> lines = splitLines(text);

  const std::string entry = std::string(mimeType) + "=" + std::string(desktopId) + ";";
  bool inGroup = false;
  // groupEnd moves to just after the header and each non-empty line of the group. For "[Default
  // Applications]\na=x;\n\n[Added Associations]" it ends at 2, so the entry goes before the blank
  // line.
  std::size_t groupEnd = lines.size();  // where to insert when the key is not in the group
  bool groupFound = false;
  bool done = false;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line.front() == '[') {
      // The next header ends the search, so only the first "[Default Applications]" group is ever
      // edited.
      if (inGroup) break;
      inGroup = line == "[Default Applications]";
      if (inGroup) {
        groupFound = true;
        groupEnd = i + 1;
      }
      continue;
    }
    if (!inGroup) continue;
    // A line without "=" gives the whole line here, which is why the check below also looks for
    // "=".
    std::string key = line.substr(0, line.find('='));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (line.find('=') != std::string::npos && key == mimeType) {
      lines[i] = entry;
      done = true;
    } else if (!line.empty()) {
      groupEnd = i + 1;
    }
  }
  if (!done) {
    if (groupFound) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(groupEnd), entry);
    } else {
      // A blank line separates the new group from earlier text, unless the text already ends with
      // an empty line.
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.emplace_back("[Default Applications]");
      lines.push_back(entry);
    }
  }
  std::string out;
  // The output always ends with a newline, even when the input did not.
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId) {
  const auto path = mimeAppsListPath();
  // The list is the user's and may be a link into a dotfiles folder: it is read and written
  // through the link. Only a missing list starts empty; a list that is there but cannot be read
  // whole (not a regular file, too large, unreadable) is left as it is, since writing would
  // replace the user's other defaults.
  platform::FileContents read = readMimeAppsList();
  // Only ok and absent go on; an absent list is created by the write below.
  if (read.status != platform::ReadStatus::ok && read.status != platform::ReadStatus::absent) {
    core::sayProblem("the default application for " + std::string(mimeType) + " is not set: " + read.reason);
    return false;
  }
  // This is checked after the read, so a read failure is the one reported when both apply.
  if (!fitsOnAListLine(mimeType) || !fitsOnAListLine(desktopId)) {
    core::sayProblem("the default application for a type with a control character in its name is not set");
    return false;
  }
  announceOutsideChange(OutsideChange::defaultWrite(std::string(mimeType), std::string(desktopId) + ";"));
  std::error_code ec;
  // The error here is not checked; a folder that cannot be made shows up as the write's error.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string error;
  if (!platform::writeFileAtomicallyThroughLinks(path, withDefaultApplication(read.bytes, mimeType, desktopId),
                                                  error)) {
    core::sayProblem(error);
    return false;
  }
  return true;
}

// Every "[Default Applications]" group is read. emplace keeps the first value of a type that
// appears more than once.
std::map<std::string, std::string> defaultApplications(std::string_view text) {
  std::map<std::string, std::string> defaults;
  bool inGroup = false;
  for (const auto& line : splitLines(text)) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Default Applications]";
      continue;
    }
    if (inGroup && !lineKey(line).empty()) defaults.emplace(lineKey(line), lineValue(line));
  }
  return defaults;
}

std::string withDefaultRestored(std::string_view text, std::string_view mimeType, std::string_view value,
                                std::string_view previous) {
  // A line end in any of them would add lines (even groups) of its own to the list.
  if (!fitsOnAListLine(mimeType) || !fitsOnAListLine(value) || !fitsOnAListLine(previous)) {
    return std::string(text);
  }
  std::vector<std::string> lines = splitLines(text);
  bool inGroup = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Default Applications]";
      continue;
    }
    // Unlike withDefaultApplication, this looks through every "[Default Applications]" group, and
    // it changes only the first line that matches.
    if (!inGroup || lineKey(line) != mimeType || lineValue(line) != value) continue;
    if (previous.empty()) {
      // The loop stops right after the erase, so the shifted index is never used.
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // previous is written as given, e.g. "other.desktop;" gives "t=other.desktop;".
      lines[i] = std::string(mimeType) + "=" + std::string(previous);
    }
    break;
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool holdsNoDefaults(std::string_view text) {
  for (const auto& line : splitLines(text)) {
    // Any other first character counts as content, including a space.
    if (!line.empty() && line.front() != '[' && line.front() != '#') return false;
  }
  return true;
}

bool restoreDefaultApplication(std::string_view mimeType, std::string_view value, std::string_view previous,
                               std::string& error) {
  const auto path = mimeAppsListPath();
  if (!fitsOnAListLine(mimeType) || !fitsOnAListLine(value) || !fitsOnAListLine(previous)) {
    error = "a control character in the type or its value";
    return false;
  }
  platform::FileContents read = readMimeAppsList();
  if (read.status == platform::ReadStatus::absent) return true;
  if (read.status != platform::ReadStatus::ok) {
    error = read.reason;
    return false;
  }
  const std::string restored = withDefaultRestored(read.bytes, mimeType, value, previous);
  // Text that comes back unchanged is not written. A list without a final newline does come back
  // changed, since each output line ends with one.
  if (restored == read.bytes) return true;
  return platform::writeFileAtomicallyThroughLinks(path, restored, error);
}

}  // namespace tocata::system
