#pragma once
// Which packed resource a URI of the window's own schemes names. Plain C++, so the rules are
// checked without a window.
//
//   "this://app/<path>"  -> "<path>"   (a leading "//" in the path is skipped)
//   "res:<name>"         -> "<name>"   (the same)
// Query and fragment are ignored, %XX escapes are decoded, and a path with an empty, "." or
// ".." segment (also when written %2e%2e) or a NUL byte names nothing.
#include <optional>
#include <string>
#include <string_view>

namespace tocata::ui {

std::optional<std::string> resourcePathForUri(std::string_view uri);

// The content type for a file name, by its extension (any case); "application/octet-stream"
// for unknown ones.
std::string_view mimeTypeForPath(std::string_view path);

}  // namespace tocata::ui
