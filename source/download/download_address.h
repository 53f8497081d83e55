#pragma once
// Which addresses the engines download from. Only https is fetched: a release file comes with
// its digest, but only TLS keeps the transfer from being read or cut into on the way, and an
// address that is not https may be something else altogether (a local file, or a text that the
// external downloader would read as one of its options).
#include <optional>
#include <string>
#include <string_view>

namespace tocata::download {

// Nothing when `url` may be downloaded; otherwise why not, in one line that never repeats the
// address (it may carry a signed token).
std::optional<std::string> refusedDownloadAddress(std::string_view url);

}  // namespace tocata::download
