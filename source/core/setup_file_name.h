#pragma once
// What the name of the downloaded installer file says about the game or map it was made for.
#include <optional>
#include <string>
#include <string_view>

namespace tocata::core {

struct SetupFileIdentity {
  std::optional<std::u16string> mapId;         // "qx": the text after the last "@"
  std::optional<std::u16string> downloadName;  // other flavours: the name before "_setup.exe"
};

// `mapIdFlavour` selects the "qx" reading; otherwise the "_setup.exe" reading applies.
SetupFileIdentity readSetupFileName(std::u16string_view path, bool mapIdFlavour);

}  // namespace tocata::core
