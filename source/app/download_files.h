#pragma once
// A download beside the installation and the resume records the engines keep next to it
// (".cfg" of the segmented downloader, ".aria2" of the external program).
#include <filesystem>

namespace tocata::app {

// A file with a resume record beside it is not finished yet.
bool hasResumeRecord(const std::filesystem::path& download);

// Deletes the download and every engine's resume record; false when something that is there
// could not go (nothing there is fine).
bool removeDownload(const std::filesystem::path& download);

}  // namespace tocata::app
