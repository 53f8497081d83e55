#pragma once
// Turning a downloaded PNG picture into the ICO file the launchers name as their icon.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

// The ICO file for PNG bytes: one image at the picture's own size and colour depth, stored as
// PNG inside the ICO (the form ICO readers have accepted since Windows Vista and gdk-pixbuf
// reads). Empty when the bytes do not decode as a whole PNG picture or the picture is more than
// 4096 pixels wide or high.
std::string icoFromPng(std::string_view png);

// Replaces the PNG file at `path` with its ICO form. False, with the file left as it was, when
// it cannot be read, is not a regular file (a link is not followed), is over 16 MiB, is not a
// PNG picture, or the ICO cannot be written.
bool convertPngFileToIco(const std::filesystem::path& path);

}  // namespace tocata::system
