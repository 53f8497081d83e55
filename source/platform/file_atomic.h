#pragma once
// Files that appear whole or not at all: written beside their final name and renamed into
// place, so a crash or a full disk never leaves half a file where a reader looks.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::platform {

// Writes `content` to a new temporary file in the same folder, flushes it to disk and renames
// it over `path`. The folder must exist. `mode` gives the permission bits (before the umask).
// False with a one-line reason when any step failed; `path` is then untouched.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, std::string& error,
                         unsigned mode = 0644);

// The same for a file the user may have made a link (a dotfile kept in another folder): when
// `path` is a symbolic link, the chain of links is followed and the file at its end is
// replaced beside that file, so the link stays and its target gets the new content. A link
// that points nowhere yet gets its target created. False (with a reason) for a chain of more
// than 40 links.
bool writeFileAtomicallyThroughLinks(const std::filesystem::path& path, std::string_view content,
                                     std::string& error, unsigned mode = 0644);

// Appends `bytes` to the program's own file at `path`, creating it (0644 before the umask) when
// missing. Nothing is written, and the answer is false, when something other than a regular
// file stands there: a link is not followed and a FIFO is never waited on.
bool appendToOwnFile(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` with `content` only when nothing exists under that name yet (O_EXCL), so two
// writers can never both claim the same name. False when the name is taken or writing failed.
bool createFileExclusively(const std::filesystem::path& path, std::string_view content);

}  // namespace tocata::platform
