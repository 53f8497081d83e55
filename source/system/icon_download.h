#pragma once
// Fetching a game's icon picture.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/transfer_limits.h"

namespace tocata::system {

// The icon service's address for a picture: the URL with "?fop=imageView/0/w/99999/f/png"
// appended, or "&fop=..." when it already holds a "?".
std::string iconRequestUrl(std::string_view mapIconUrl);

// An icon is a small picture: 5 s to connect, a minute in all, and a transfer slower than
// 1 KiB/s for 15 s gives up.
inline constexpr net::TransferLimits kIconLimits{.connect = std::chrono::seconds(5),
                                                 .total = std::chrono::seconds(60),
                                                 .lowSpeedBytesPerSecond = 1024,
                                                 .lowSpeedTime = std::chrono::seconds(15)};

// One GET straight into `path` (created or truncated): https only, redirects followed (never to
// plain http), TLS verified, within `limits`. Setting `*stop` from another thread ends the
// transfer within about a second (null: never stopped). False when no transfer could be made,
// it failed or it was stopped; the HTTP status is not examined (the content decides whether it
// is a picture).
bool downloadIcon(const std::string& url, const std::filesystem::path& path,
                  const std::atomic<bool>* stop = nullptr, const net::TransferLimits& limits = kIconLimits);

}  // namespace tocata::system
