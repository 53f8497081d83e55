#pragma once
// Where the SDK keeps its files, below the data home that stands in for the
// common application-data folder:
//   <data home>/CorvaneTally/<key>/daEvc.dat and daMetr.dat
//   <data home>/CorvaneTallyLog/<key>/tally_<whole key>.log
// where <key> is the application key cut to its first 100 characters.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::analytics {

// The key as a folder name: its first 100 UTF-16 units, as UTF-8.
std::string keyFolderName(std::u16string_view appKey);

// The data folder for the key; empty when there is no data home. With `create`, both folder
// levels are made when missing (failures are ignored: a missing folder only means nothing is stored).
std::filesystem::path dataFolderFor(std::u16string_view appKey, bool create);

// The log file's full path for the key; empty when there is no data home. With `create`, its
// folders are made when missing.
std::filesystem::path logFileFor(std::u16string_view appKey, bool create);

}  // namespace tocata::analytics
