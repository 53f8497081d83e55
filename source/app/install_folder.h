#pragma once
// The installation folder a user asked for: completed when it is a bare root, checked, and
// created with its parents.
#include <optional>
#include <string>

namespace tocata::app {

// The folder to install into: a bare root ("/") gets the flavour's folder name appended
// ("arenaplay" in "qx", "Stoneharbor" in "prod", "Stoneharbor Preview" in "q9uat", else
// "Tocata Preview"). Otherwise the text as given.
std::u16string installFolderFor(const std::u16string& requested);

// Checks the folder and creates it when missing. Refused: an empty name, any of the characters
// " * ? < >, a second ":" after a drive-style ":\", or a folder that cannot be created. The
// reason is given in `error`.
bool validateAndCreateInstallFolder(const std::u16string& folder, std::string& error);

}  // namespace tocata::app
