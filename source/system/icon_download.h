#pragma once
// Fetching a game's icon picture.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

// The icon service's address for a picture: the URL with "?fop=imageView/0/w/99999/f/png"
// appended, or "&fop=..." when it already holds a "?".
std::string iconRequestUrl(std::string_view mapIconUrl);

// One GET straight into `path` (created or truncated): redirects followed, aborted when slower
// than 1 byte per second for 30 seconds, TLS verified. False when no transfer could be made or
// it failed; the HTTP status is not examined (the content decides whether it is a picture).
bool downloadIcon(const std::string& url, const std::filesystem::path& path);

}  // namespace tocata::system
