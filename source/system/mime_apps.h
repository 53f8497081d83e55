#pragma once
// The user's default applications ($XDG_CONFIG_HOME/mimeapps.list).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_read.h"

namespace tocata::system {

std::filesystem::path mimeAppsListPath();

// Whether a type or value may stand on a line of the list: no control characters (a line end
// would add lines, even groups, of its own). Texts that may not are never written.
bool fitsOnAListLine(std::string_view text);

// The user's list as it is read everywhere: through a link, a regular file of at most 4 MiB.
platform::FileContents readMimeAppsList();

// Returns `text` with `mimeType`=`desktopId` set in its "[Default Applications]" group (added
// when missing); every other line stays as it was.
std::string withDefaultApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId);

// Makes `desktopId` the default for `mimeType` in the user's list, written atomically. A list
// that is a link is read and written through it (the link stays). A missing list is created;
// a list that is there but cannot be read whole (not a regular file, over 4 MiB, unreadable)
// is left untouched: false, with a line on standard error. The write is announced first
// (system/outside_writes.h).
bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId);

// The "[Default Applications]" group of a list: each MIME type with its value as written
// ("tocata-x-handler.desktop;").
std::map<std::string, std::string> defaultApplications(std::string_view text);

// Returns `text` with the default for `mimeType` given back: when the group still says
// `value` for it (someone else may have chosen another application since), the line becomes
// `previous` or, when that is empty, goes; every other line stays as it was.
std::string withDefaultRestored(std::string_view text, std::string_view mimeType, std::string_view value,
                                std::string_view previous);

// Whether a list holds nothing but group headers, comments and empty lines.
bool holdsNoDefaults(std::string_view text);

// withDefaultRestored on the user's list, written atomically (through a link, like
// setDefaultApplication). A missing list is nothing to restore. False, with the reason in
// `error`, when the list cannot be read whole or written.
bool restoreDefaultApplication(std::string_view mimeType, std::string_view value, std::string_view previous,
                               std::string& error);

}  // namespace tocata::system
