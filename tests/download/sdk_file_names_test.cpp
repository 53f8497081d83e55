// The download SDK takes and gives file names as UTF-8 on every system: a name outside the ANSI
// code page reaches the file system whole on Windows, and on Linux the bytes stay as they are
// (a folder name that is no UTF-8 included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "orbit_sdk/utf8_path.h"

namespace {

using tocata::orbit_sdk::utf8Path;
using tocata::orbit_sdk::utf8Text;

struct Name {
  const char* what;
  std::string utf8;
};

TEST(SdkFileNames, ANameMadeIntoAPathIsTheFileTheSystemListsUnderThatName) {
  std::vector<Name> names{{"ascii", "game.zip"},
                          {"beyond any code page", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xAE.zip"}};
#ifndef _WIN32
  names.push_back({"bytes that are no UTF-8", "jeu-\xE9t\xE9.zip"});
#endif
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tocata-sdk-names-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& name : names) {
    SCOPED_TRACE(name.what);
    const auto path = utf8Path(utf8Text(folder) + "/" + name.utf8);
    std::ofstream(path, std::ios::binary) << "x";
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      listed.push_back(utf8Text(entry.path().filename()));
    }
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed.front(), name.utf8);
    EXPECT_EQ(utf8Text(path.filename()), name.utf8);
#ifndef _WIN32
    EXPECT_EQ(path.filename().native(), name.utf8);  // the kernel's bytes, unchanged
#endif
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
