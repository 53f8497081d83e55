#pragma once
// What the page's `window.nativeInterface` reaches: every call of a member arrives here as its
// name and arguments, on the UI thread. The window implements it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/script_value.h"

namespace tocata::ui {

// A member's answer: a value (the script's promise resolves with it) or an error message (the
// promise rejects with an Error carrying it).
struct MemberResult {
  ScriptValue value;
  std::optional<std::string> error;

  static MemberResult ok(ScriptValue v = {}) { return {std::move(v), std::nullopt}; }
  static MemberResult fail(std::string message) { return {{}, std::move(message)}; }
};

// The names window.nativeInterface offers, in the order the documentation lists them. Member
// calls with any other name are rejected before they reach INativeMembers.
inline constexpr std::string_view kNativeMemberNames[] = {
    "startInstall",      "cancelInstall",        "selectDirectory", "lanuchPlatform",
    "responseReconnect", "cancelConnect",        "reStartInstall",  "closeInstaller",
    "createCustomShortcut", "isInstalled",       "setInstallGame",  "enableCreatePlatformLnk",
    "track",             "trackEx",              "enableAutoRun",   "openUrl",
};

class INativeMembers {
 public:
  virtual ~INativeMembers() = default;
  // An exception escaping this call becomes an error reply carrying its message.
  virtual MemberResult call(std::string_view member, const std::vector<ScriptValue>& args) = 0;
};

}  // namespace tocata::ui
