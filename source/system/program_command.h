#pragma once
// The one way every launcher, autostart entry, scheme handler and launch of an installed program
// builds the command that starts it: a Windows program runs through Wine in its installation's
// prefix, anything else (a script, a Linux program) is started as it is.
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::system {

// The ready Wine prefix (kWinePrefixFolder, system/wine_prefix.h) of the installation that holds
// `program`: the one in the nearest folder above it that has one; empty when none does.
std::filesystem::path winePrefixOf(const std::filesystem::path& program);

// The command, one argument an element, that starts `program` with `arguments`. A Windows
// program (known by its content) inside an installation with a ready prefix, on a machine with
// Wine's loader for its processor (platform::findWineLoaderFor: a 32-bit program needs the
// 32-bit loader), gives
//   /usr/bin/env WINEPREFIX=<prefix> WINEDLLOVERRIDES=winemenubuilder.exe=d WINEDEBUG=-all
//       <loader> <program> <arguments>...
// so a desktop entry that holds it needs no other file and starts the program with the
// prefix's registry without Wine's menu builder; anything else gives `program` and `arguments`.
std::vector<std::string> programCommand(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tocata::system
