#pragma once
// The window's update messages: what worker threads post to the window and the window's
// handler turns into script calls on the UI thread. Numbers start at WM_USER + 0x100; wParam
// and lParam are 64-bit so a byte count split across them arrives whole.
#include <cstdint>

namespace tocata::ui {

enum UiMessageId : std::uint32_t {
  UM_DOWNLOAD_PROGRESS = 0x500,    // wParam percent (or -1), lParam bytes per second
  UM_INSTALL_PROGRESS = 0x501,     // wParam percent
  UM_CONFIRM_RECONNECT = 0x502,    // ask the user whether to retry
  UM_RECONNECT_INDICATOR = 0x503,  // wParam 1 show, 0 close
  UM_PACKAGE_SPACE = 0x504,        // byte count: packByteCount
  UM_DISK_SPACE = 0x505,           // free bytes: packByteCount
  UM_INSTALL_FINISHED = 0x506,
  UM_CHECK_FILE_ERROR = 0x507,
  UM_PATH_INVALID = 0x508,   // wParam 1 open the error box, 0 mark the field
  UM_CONFIG_INVALID = 0x509,
  UM_RETRY_DOWNLOAD = 0x50A,  // no script call: the controller reconnects
  UM_INSTALL_FAILED = 0x50B,  // the run ended without installing the platform
  UM_DOWNLOAD_UNWRITABLE = 0x50C,  // a download cannot be written here: the run ends with the reason
};

struct UiMessage {
  std::uint32_t id = 0;
  std::int64_t wParam = 0;
  std::int64_t lParam = 0;
  bool operator==(const UiMessage&) const = default;
};

// A 64-bit byte count as wParam (high 32 bits) and lParam (low 32 bits), both non-negative.
struct PackedCount {
  std::int64_t wParam = 0;
  std::int64_t lParam = 0;
};

constexpr PackedCount packByteCount(std::uint64_t bytes) {
  return {static_cast<std::int64_t>(bytes >> 32), static_cast<std::int64_t>(bytes & 0xFFFFFFFFu)};
}

// Only the low 32 bits of each half count, so a sign-extended lParam cannot spill into the
// high half.
constexpr std::uint64_t unpackByteCount(std::int64_t wParam, std::int64_t lParam) {
  return ((static_cast<std::uint64_t>(wParam) & 0xFFFFFFFFu) << 32) |
         (static_cast<std::uint64_t>(lParam) & 0xFFFFFFFFu);
}

constexpr UiMessage byteCountMessage(UiMessageId id, std::uint64_t bytes) {
  const PackedCount packed = packByteCount(bytes);
  return {id, packed.wParam, packed.lParam};
}

}  // namespace tocata::ui
