// The installation's Wine prefix keeps to its own folder: whatever stands at the prefix's name
// without the installer's mark (a person's folder, a link, a file) is refused before Wine runs,
// and left as it was. Wine itself is not needed: the refusal comes first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_paths.h"
#include "system/wine_prefix.h"

namespace fs = std::filesystem;

TEST(WinePrefix, AnythingAtItsNameThatTheInstallerDidNotStartIsRefusedAndKept) {
  tocata::test::ScratchDir scratch;
  const fs::path mine = scratch / "mine";
  fs::create_directories(mine);
  std::ofstream(mine / "letter.txt") << "mine\n";
  const struct {
    const char* what;
    void (*make)(const fs::path& at, const fs::path& mine);
  } cases[] = {
      {"a person's folder", [](const fs::path& at, const fs::path&) {
         fs::create_directories(at);
         std::ofstream(at / "save.dat") << "progress\n";
       }},
      {"a link to a person's folder", [](const fs::path& at, const fs::path& m) { fs::create_directory_symlink(m, at); }},
      {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "a file\n"; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path install = scratch / ("install" + std::to_string(n++));
    fs::create_directories(install);
    const fs::path at = install / ".tocata-wine";
    c.make(at, mine);
    const tocata::system::WinePrefix prefix(scratch / "no-wine", at);
    EXPECT_FALSE(prefix.ready());
    std::string error;
    EXPECT_FALSE(prefix.prepare(error));
    EXPECT_NE(error.find("is not a Wine folder this installer made"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(tocata::test::readFile(mine / "letter.txt"), "mine\n");
    if (fs::is_directory(fs::symlink_status(at))) {
      EXPECT_EQ(tocata::test::readFile(at / "save.dat"), "progress\n");
    }
  }
}
