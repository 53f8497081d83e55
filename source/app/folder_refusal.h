#pragma once
// Which folders may hold an installation. An installation writes into its folder and an
// uninstall takes away what it wrote there, so a folder of the user's must never become one:
// a folder is used only when it is new, empty, or an earlier installation of this installer,
// and never when it is (or holds) one of the folders the user's session lives in.
#include <filesystem>
#include <optional>
#include <string>

namespace tocata::app {

// Why no installation may use `folder`, whatever it holds, or nothing: the root, the home
// folder, an XDG base folder (data, config, cache, state, runtime), the desktop, the trash or a
// folder inside it, or a folder that holds any of these. Links are resolved before comparing.
std::optional<std::string> protectedFolderProblem(const std::filesystem::path& folder);

// Whether `folder` holds an installation of this installer, finished or not: its manifest, or
// the downloads folder the installer made there.
bool isInstallerFolder(const std::filesystem::path& folder);

// Why `folder` cannot be an installation folder, or nothing: a protected folder, or one that
// exists and holds entries of its own without being an earlier installation of this installer,
// or one inside another installation.
// Entries the installer itself keeps there (its manifest, its downloads folder) do not count.
std::optional<std::string> installFolderProblem(const std::filesystem::path& folder);

}  // namespace tocata::app
