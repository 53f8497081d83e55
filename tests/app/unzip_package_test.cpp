#include "app/unzip_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "support/test_paths.h"
#include "zip_fixture.h"

using tocata::app::unzipPackage;
using tocata::test::fileText;
using tocata::test::ScratchDir;
using tocata::test::writeZip;

namespace fs = std::filesystem;

TEST(UnzipPackage, NamesInEveryEncodingAndTheTopFolderRenamed) {
  ScratchDir dir;
  // "地图" in code page 936, unmarked as Windows zip tools store it; "编辑器" marked UTF-8;
  // "é" as unmarked UTF-8 (as many Linux and macOS tools store it); a Windows separator.
  writeZip(dir / "pkg.zip", {{"tocata/", ""},
                             {"tocata/\xB5\xD8\xCD\xBC.txt", "map"},
                             {"tocata/\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8.txt", "editor", true},
                             {"tocata/caf\xC3\xA9.txt", "cafe"},
                             {"tocata\\sub\\win.txt", "win"}});
  std::vector<int> progress;
  auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, [&](int p) { progress.push_back(p); });
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fileText(dir / "out" / "game" / "\xE5\x9C\xB0\xE5\x9B\xBE.txt"), "map");
  EXPECT_EQ(fileText(dir / "out" / "game" / "\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8.txt"), "editor");
  EXPECT_EQ(fileText(dir / "out" / "game" / "caf\xC3\xA9.txt"), "cafe");
  EXPECT_EQ(fileText(dir / "out" / "game" / "sub" / "win.txt"), "win");
  EXPECT_FALSE(fs::exists(dir / "out" / "tocata"));
  ASSERT_FALSE(progress.empty());
  EXPECT_GE(progress.front(), 95);
  EXPECT_LE(progress.back(), 100) << "the installation itself sends 100 at its end";
  EXPECT_GT(progress.back(), progress.front());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "each value once";
}

TEST(UnzipPackage, ArchiveWithoutTheTopFolderStaysAsExtracted) {
  ScratchDir dir;
  writeZip(dir / "pkg.zip", {{"data/a.txt", "a"}, {"b.txt", "b"}});
  auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fileText(dir / "out" / "data" / "a.txt"), "a");
  EXPECT_EQ(fileText(dir / "out" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(dir / "out" / "game"));
}

TEST(UnzipPackage, HostileEntriesAreRefusedAndNothingLandsOutside) {
  ScratchDir dir;
  const auto outside = dir / "outside";
  fs::create_directories(outside);
  writeZip(dir / "evil.zip", {{(outside / "absolute.txt").string(), "x"},
                              {"../dotdot.txt", "x"},
                              {"tocata/../../dotdot2.txt", "x"},
                              {"tocata/link", outside.string(), false, true},
                              {"tocata/link/through.txt", "x"},
                              {"tocata/safe.txt", "safe"}});
  auto result = unzipPackage(dir / "evil.zip", dir / "out", "tocata", "game", 0, {});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.refused, 4u) << result.error;
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir / "dotdot.txt"));
  EXPECT_FALSE(fs::exists(dir / "dotdot2.txt"));
  EXPECT_EQ(fileText(dir / "out" / "game" / "safe.txt"), "safe");
  // The installation folder's own path may hold links; only the archive's are distrusted.
  fs::create_directory_symlink(dir / "out", dir / "linked");
  writeZip(dir / "plain.zip", {{"tocata/a.txt", "a"}});
  auto viaLink = unzipPackage(dir / "plain.zip", dir / "linked" / "two", "tocata", "game", 0, {});
  EXPECT_TRUE(viaLink.ok) << viaLink.error;
  EXPECT_EQ(fileText(dir / "out" / "two" / "game" / "a.txt"), "a");
}

TEST(UnzipPackage, UnreadableArchivesFail) {
  ScratchDir dir;
  std::ofstream(dir / "page.zip") << "<html>not a zip</html>";
  const fs::path cases[] = {dir / "missing.zip", dir / "page.zip"};
  for (const auto& c : cases) {
    auto result = unzipPackage(c, dir / "out", "tocata", "game", 0, {});
    EXPECT_FALSE(result.ok) << c;
    EXPECT_FALSE(result.error.empty()) << c;
  }
}

TEST(UnzipPackage, Zip64EntryOverFourGiB) {
  ScratchDir dir;
  const auto zip = dir / "big.zip";
  const std::int64_t bigSize = (std::int64_t{4} << 30) + (std::int64_t{1} << 20);
  {
    // Zeros deflate to almost nothing, so the archive stays small; only the unpacked file is
    // big, and the scratch folder goes at the end of the test.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression-level=1");
    ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "tocata/big.bin");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, bigSize);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    std::vector<char> zeros(1 << 20, 0);
    for (std::int64_t left = bigSize; left > 0; left -= static_cast<std::int64_t>(zeros.size())) {
      ASSERT_EQ(archive_write_data(a, zeros.data(), zeros.size()), static_cast<la_ssize_t>(zeros.size()));
    }
    archive_entry_clear(e);
    archive_entry_set_pathname(e, "tocata/after.txt");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, 5);
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    archive_write_data(a, "after", 5);
    archive_entry_free(e);
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
  }
  auto result = unzipPackage(zip, dir / "out", "tocata", "game", fs::file_size(zip), {});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(fs::file_size(dir / "out" / "game" / "big.bin"), static_cast<std::uintmax_t>(bigSize));
  EXPECT_EQ(fileText(dir / "out" / "game" / "after.txt"), "after");
  fs::remove(dir / "out" / "game" / "big.bin");
}
