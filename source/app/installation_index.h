#pragma once
// The user's installations, listed in the store, so each can see what the others use: an
// uninstall never takes away an entry another installation still lists as its own, and an
// installation takes over the folders, keys and shared files that another one made and that
// it writes into too.
//
// HKEY_CURRENT_USER\Software\Tocata\Installer\Installations holds one value per installation
// folder: its name a digest of the folder's path, its data the path. A listed folder counts
// only while it holds its own manifest (readInstallManifest).
#include <filesystem>
#include <string>
#include <vector>

#include "app/install_manifest.h"

namespace tocata::app {

inline constexpr const char* kInstallationsKey = "Software\\Tocata\\Installer\\Installations";

// The value's name for an installation folder.
std::string installationValueName(const std::filesystem::path& folder);

// Whether the folder is listed already.
bool isListedInstallation(const std::filesystem::path& folder);

// Lists the folder (a store write, announced like every other).
bool listInstallation(const std::filesystem::path& folder);

struct ListedInstallation {
  std::filesystem::path folder;
  InstallManifest manifest;
};

// The listed installations other than the one whose manifest is `self`, each with its manifest
// as it is now; folders without a manifest of their own are left out.
std::vector<ListedInstallation> otherInstallations(const InstallManifest& self);

}  // namespace tocata::app
