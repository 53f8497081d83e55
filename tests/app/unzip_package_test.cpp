/*
 * Tests unzipPackage, which unpacks a zip archive into an output folder and renames the archive's
 * top folder ("tocata" here) to a given name ("game") when the entries sit under it. Each test
 * writes an archive, through the zip_fixture helper writeZip or directly with libarchive, unpacks
 * it into a ScratchDir, and checks both the result fields (ok, error, refused, entries) and what
 * lies on disk. The cases cover name encodings, hostile paths and links, duplicate names, damaged
 * or unreadable entries, Zip64 sizes, progress reports and a full disk, which SmallDisk provides
 * as a small mounted tmpfs. The last test runs the command-line tool and checks its exit code and
 * output.
 */
#include "app/unzip_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "support/test_paths.h"
#include "zip_fixture.h"

using tocata::app::unzipPackage;
using tocata::test::fileText;
using tocata::test::runProgram;
using tocata::test::ScratchDir;
using tocata::test::toolPath;
using tocata::test::writeZip;
using tocata::test::ZipItem;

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
  // Every reported percentage is kept so that the range and order of the reports can be checked
  // below.
  std::vector<int> progress;
  auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, [&](int p) { progress.push_back(p); });
  ASSERT_TRUE(result.ok) << result.error;
  // All three spellings are expected on disk as UTF-8, so the unmarked code-page name comes back
  // under UTF-8 bytes.
  EXPECT_EQ(fileText(dir / "out" / "game" / "\xE5\x9C\xB0\xE5\x9B\xBE.txt"), "map");
  EXPECT_EQ(fileText(dir / "out" / "game" / "\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8.txt"), "editor");
  EXPECT_EQ(fileText(dir / "out" / "game" / "caf\xC3\xA9.txt"), "cafe");
  // The backslash entry becomes a real subfolder, so a Windows separator is read as a separator
  // and not as part of a file name.
  EXPECT_EQ(fileText(dir / "out" / "game" / "sub" / "win.txt"), "win");
  // The top folder is renamed rather than copied, so no "tocata" folder is left beside "game".
  EXPECT_FALSE(fs::exists(dir / "out" / "tocata"));
  ASSERT_FALSE(progress.empty());
  // Unpacking reports only the top of the range, starting at 95 or above.
  EXPECT_GE(progress.front(), 95);
  EXPECT_LE(progress.back(), 100) << "the installation itself sends 100 at its end";
  EXPECT_GT(progress.back(), progress.front());
  // Sorted with no two equal neighbours means strictly rising: 95, 97, 99 passes, but 95, 95, 99
  // fails the next check.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end()) << "each value once";
}

TEST(UnzipPackage, ArchiveWithoutTheTopFolderStaysAsExtracted) {
  ScratchDir dir;
  writeZip(dir / "pkg.zip", {{"data/a.txt", "a"}, {"b.txt", "b"}});
  // Not every entry lies under "tocata" (b.txt sits at the root), so nothing is renamed and the
  // entries keep their archive paths.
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
  // Five of the six entries try to reach beyond out: an absolute path, two that climb with "..", a
  // link to outside and a file written through that link. The result counts four refusals, and
  // safe.txt is still unpacked.
  writeZip(dir / "evil.zip", {{(outside / "absolute.txt").string(), "x"},
                              {"../dotdot.txt", "x"},
                              {"tocata/../../dotdot2.txt", "x"},
                              {"tocata/link", outside.string(), false, true},
                              {"tocata/link/through.txt", "x"},
                              {"tocata/safe.txt", "safe"}});
  auto result = unzipPackage(dir / "evil.zip", dir / "out", "tocata", "game", 0, {});
  // A refused entry makes the whole result fail, even though the other entries are written.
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

// Two entries that would be written under one name: the second would silently replace or
// merge with the first, so which one the game gets would depend on their order. The package is
// refused before anything is written.
TEST(UnzipPackage, TwoEntriesOfOneNameRefuseThePackage) {
  ScratchDir dir;
  // Each case gives a trace name, the archive's items and the normalized name that the error must
  // mention.
  const struct {
    const char* name;
    std::vector<ZipItem> items;
    const char* named;
  } cases[] = {
      {"a file twice", {{"tocata/a.txt", "first"}, {"tocata/b.txt", "b"}, {"tocata/a.txt", "second"}}, "tocata/a.txt"},
      {"spelt with a Windows separator", {{"tocata/a.txt", "first"}, {"tocata\\a.txt", "second"}}, "tocata/a.txt"},
      {"spelt with a leading ./", {{"tocata/a.txt", "first"}, {"./tocata//a.txt", "second"}}, "tocata/a.txt"},
      {"a folder and a file", {{"tocata/data/", ""}, {"tocata/data", "file"}}, "tocata/data"},
      {"a folder twice", {{"tocata/", ""}, {"tocata/a.txt", "a"}, {"tocata/", ""}}, "tocata"},
      {"a file and a link", {{"tocata/a.txt", "first"}, {"tocata/a.txt", "b.txt", false, true}}, "tocata/a.txt"},
      {"the same bytes with and without the UTF-8 mark",
       {{"tocata/caf\xC3\xA9.txt", "one"}, {"tocata/caf\xC3\xA9.txt", "two", true}}, "tocata/caf\xC3\xA9.txt"},
  };
  // The expected names show how entries are compared: backslashes become slashes, a leading "./"
  // and doubled slashes are dropped, a folder's trailing slash goes, and the UTF-8 mark does not
  // change which bytes are compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses pkg.zip and out, so out is cleared first; otherwise an earlier case's
    // files would hide what this case wrote.
    fs::remove_all(dir / "out");
    writeZip(dir / "pkg.zip", c.items);
    const auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, std::string("the package holds more than one entry named ") + c.named);
    // entries is 0 because the duplicate is found before any entry is unpacked.
    EXPECT_EQ(result.entries, 0u);
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << "nothing is written";
  }
}

TEST(UnzipPackage, UnreadableArchivesFail) {
  ScratchDir dir;
  std::ofstream(dir / "page.zip") << "<html>not a zip</html>";
  // A local header of zeros: libarchive refuses it without any message text.
  std::ofstream(dir / "zeros.zip", std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(30, '\0');
  // Cut inside its central directory: the entries are whole, but without the directory nothing
  // tells whether more should have followed, nor their modes (an executable bit, a link).
  writeZip(dir / "cut.zip", {{"tocata/a.txt", "a"}});
  // The central directory and its end record sit at the back of a zip, so dropping the last 10
  // bytes damages them while the entry data stays whole.
  fs::resize_file(dir / "cut.zip", fs::file_size(dir / "cut.zip") - 10);
  // A missing file is tried along with the three bad ones. Each must fail with some message, so
  // for zeros.zip, where libarchive gives no text, the message has to come from unzipPackage.
  const fs::path cases[] = {dir / "missing.zip", dir / "page.zip", dir / "zeros.zip", dir / "cut.zip"};
  for (const auto& c : cases) {
    auto result = unzipPackage(c, dir / "out", "tocata", "game", 0, {});
    EXPECT_FALSE(result.ok) << c;
    EXPECT_FALSE(result.error.empty()) << c;
  }
}

TEST(UnzipPackage, Zip64EntryOverFourGiB) {
  ScratchDir dir;
  const auto zip = dir / "big.zip";
  // 4 << 30 is 4294967296 and 1 << 20 is 1048576, so the entry holds 4296015872 bytes. That is
  // more than a 32-bit size field can hold, so the archive needs Zip64.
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
    // bigSize is a whole number of MiB, so the loop writes exactly 4097 chunks of 1 MiB with no
    // partial chunk at the end.
    for (std::int64_t left = bigSize; left > 0; left -= static_cast<std::int64_t>(zeros.size())) {
      ASSERT_EQ(archive_write_data(a, zeros.data(), zeros.size()), static_cast<la_ssize_t>(zeros.size()));
    }
    // A small entry after the big one checks that reading carries on correctly past an entry of
    // more than 4 GiB.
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
  // The 4 GiB file is removed here, so its space is freed before the test ends.
  fs::remove(dir / "out" / "game" / "big.bin");
}

TEST(UnzipPackage, DamagedEntriesFailThePackageAndLeaveNoFile) {
  struct Case {
    const char* what;
    ZipItem item;
  };
  const std::string text(64, 'x');
  // Each case pairs a good entry with one damaged one. flipByte alters the content after its
  // checksum is taken; the two deflate cases declare 1 MiB for five bytes, or 5 bytes for 64.
  const Case cases[] = {
      {"a byte altered after the checksum", {.name = "tocata/bad.txt", .content = text, .flipByte = true}},
      {"deflated data shorter than declared",
       {.name = "tocata/bad.txt", .content = "hello", .method = 8, .declaredSize = 1u << 20}},
      {"deflated data longer than declared", {.name = "tocata/bad.txt", .content = text, .method = 8, .declaredSize = 5}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    writeZip(dir / "pkg.zip", {{"tocata/good.txt", "good"}, c.item});
    auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, {});
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_NE(result.error.find("tocata/bad.txt"), std::string::npos) << c.what << ": " << result.error;
    // bad.txt is looked for under "tocata", the name the top folder keeps when the package fails,
    // so a partly written copy would be caught there.
    EXPECT_FALSE(fs::exists(dir / "out" / "tocata" / "bad.txt")) << c.what;
    EXPECT_FALSE(fs::exists(dir / "out" / "game")) << c.what << ": a failed package keeps its folder name";
  }
}

TEST(UnzipPackage, LinksMustStayInsideThePackageFolder) {
  struct Case {
    const char* name;
    const char* target;  // "@" stands for a folder outside the package
    bool allowed;
  };
  // Targets that are empty, absolute or climb above the package folder are refused. So is "hop",
  // whose ".." after a name is not resolved. The allowed targets stay inside by plain steps, and
  // their text is kept as written, not rewritten for the rename.
  const Case cases[] = {
      {"tocata/config", "@", false},
      {"tocata", "@", false},  // the top folder itself, renamed to "game" afterwards
      {"tocata/a/up", "../../..", false},
      {"tocata/a/hop", "b/../../..", false},  // "b" may be a link itself, so ".." after a name is not trusted
      {"tocata/a/empty", "", false},
      {"tocata/a/sibling", "../b.txt", true},
      {"tocata/a/here", ".", true},
      {"tocata/top", "../tocata/b.txt", true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const auto outside = dir / "outside";
    fs::create_directories(outside);
    // outside is made inside each case's own scratch folder, so its absolute path takes the place
    // of "@".
    const std::string target = std::string(c.target) == "@" ? outside.string() : c.target;
    writeZip(dir / "pkg.zip", {{c.name, target, false, true}, {"tocata/b.txt", "b"}});
    auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, {});
    EXPECT_EQ(result.ok, c.allowed) << c.name << " -> " << target << ": " << result.error;
    // refused counts only the link entry; b.txt beside it is never refused.
    EXPECT_EQ(result.refused, c.allowed ? 0u : 1u) << c.name;
    EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    // The first six characters, "tocata", are replaced by "game", so tocata/a/up is looked for at
    // game/a/up, and the top folder itself at game.
    const std::string onDisk = std::string(c.name) == "tocata" ? "game" : std::string(c.name).replace(0, 6, "game");
    const auto link = dir / "out" / onDisk;
    if (c.allowed) {
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link).string(), target) << c.name;
    } else {
      EXPECT_FALSE(fs::is_symlink(link)) << link;
      // A refused link's error names the entry, so the user can find it in the archive.
      EXPECT_NE(result.error.find(c.name), std::string::npos) << result.error;
    }
  }
}

TEST(UnzipPackage, OnlyFilesFoldersAndLinksAreWritten) {
  struct Case {
    const char* what;
    std::uint32_t mode;
  };
  // (libarchive's zip reader already reads a pipe entry as a plain file.)
  const Case cases[] = {{"character device", 0020644}, {"block device", 0060644}, {"socket", 0140644}};
  for (const auto& c : cases) {
    ScratchDir dir;
    writeZip(dir / "pkg.zip", {{.name = "tocata/node", .content = "", .unixMode = c.mode}, {"tocata/a.txt", "a"}});
    auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, {});
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.refused, 1u) << c.what << ": " << result.error;
    EXPECT_NE(result.error.find("tocata/node"), std::string::npos) << result.error;
    // symlink_status makes any node named "node" count as existing, whatever its type, even one
    // that cannot be opened.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out" / "game" / "node"))) << c.what;
    EXPECT_EQ(fileText(dir / "out" / "game" / "a.txt"), "a") << c.what;
  }
}

TEST(UnzipPackage, EntriesThatCannotBeReadAreRefusedOneByOne) {
  struct Case {
    const char* what;
    ZipItem item;
  };
  const Case cases[] = {
      // Twelve bytes stand for the encryption header; no password is ever asked for.
      {"encrypted", {.name = "tocata/locked.txt", .content = std::string(12, 'k') + "data", .encrypted = true}},
      {"imploded (method 6)", {.name = "tocata/locked.txt", .content = "\x01\x02\x03\x04", .method = 6}},
  };
  // Unlike a damaged entry, an unreadable one is only refused: a.txt beside it is still unpacked,
  // and refused counts one.
  for (const auto& c : cases) {
    ScratchDir dir;
    writeZip(dir / "pkg.zip", {c.item, {"tocata/a.txt", "a"}});
    auto result = unzipPackage(dir / "pkg.zip", dir / "out", "tocata", "game", 0, {});
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.refused, 1u) << c.what << ": " << result.error;
    EXPECT_NE(result.error.find("tocata/locked.txt"), std::string::npos) << result.error;
    EXPECT_FALSE(fs::exists(dir / "out" / "game" / "locked.txt")) << c.what;
    EXPECT_EQ(fileText(dir / "out" / "game" / "a.txt"), "a") << c.what;
  }
}

// A RAM file system of a few megabytes mounted for one test (root only), so a full disk is a
// real one. Unmounted by its destructor.
class SmallDisk {
 public:
  // If the mount fails, the strerror text of errno is kept for the skip message and mounted_ stays
  // false.
  SmallDisk(const fs::path& dir, const std::string& size) : dir_(dir) {
    fs::create_directories(dir);
    const std::string options = "size=" + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  // MNT_DETACH detaches the mount even while files on it are still open.
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  // Copying is deleted so that only one object ever unmounts the folder.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(UnzipPackage, PackageLargerThanTheFreeSpaceFailsBeforeWriting) {
  ScratchDir dir;
  // disk is declared after dir, so it is unmounted before the scratch folder is removed.
  SmallDisk disk(dir / "disk", "20m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
  // 30 MiB of zeros deflate to a few kilobytes.
  writeZip(dir / "pkg.zip", {{"tocata/a.txt", "a"}, {.name = "tocata/big.bin", .content = std::string(30u << 20, '\0'), .method = 8}});
  // With 20 MiB of room and more than 30 MiB declared, the unpack is expected to refuse with a
  // message about free space before any entry is written.
  auto result = unzipPackage(dir / "pkg.zip", dir / "disk" / "out", "tocata", "game", 0, {});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("free"), std::string::npos) << result.error;
  EXPECT_EQ(result.entries, 0u);
  EXPECT_FALSE(fs::exists(dir / "disk" / "out" / "tocata"));
}

TEST(UnzipPackage, DiskFillingUpWhileWritingFailsThePackage) {
  ScratchDir dir;
  SmallDisk disk(dir / "disk", "20m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
  // Two 6 MiB entries, 12 MiB in all, fit on the 20 MiB disk when the unpacking starts.
  const std::string sixMiB(6u << 20, '\0');
  writeZip(dir / "pkg.zip", {{.name = "tocata/one.bin", .content = sixMiB, .method = 8},
                             {.name = "tocata/two.bin", .content = sixMiB, .method = 8}});
  // The sizes fit when the unpacking starts; another program then takes the rest of the disk.
  bool filled = false;
  // On the first progress report the callback writes up to 512 chunks of 64 KiB (32 MiB), stopping
  // at the first failed write. That takes whatever room the disk has left.
  auto fill = [&](int) {
    // Later reports do nothing, so the disk is filled only once.
    if (filled) return;
    filled = true;
    std::ofstream filler(dir / "disk" / "filler", std::ios::binary);
    const std::string chunk(1u << 16, '\1');
    for (int i = 0; i < 512 && filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())); ++i) {
    }
  };
  auto result = unzipPackage(dir / "pkg.zip", dir / "disk" / "out", "tocata", "game", 0, fill);
  ASSERT_TRUE(filled);
  EXPECT_FALSE(result.ok);
  // The failure is expected on two.bin, the entry written after the filler took the space.
  EXPECT_NE(result.error.find("tocata/two.bin"), std::string::npos) << result.error;
  // two.bin is looked for under "tocata", since a failed package keeps its folder name.
  EXPECT_FALSE(fs::exists(dir / "disk" / "out" / "tocata" / "two.bin")) << "a half-written file is removed";
}

TEST(UnzipPackage, ToolReportsFailuresWithAnExitCode) {
  ScratchDir dir;
  std::ofstream(dir / "zeros.zip", std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(30, '\0');
  writeZip(dir / "flipped.zip", {{.name = "tocata/a.txt", .content = "content", .flipByte = true}});
  // The three archives fail in three ways: a header of zeros, content altered after its checksum,
  // and a link to an absolute folder outside the package.
  writeZip(dir / "link.zip", {{"tocata/config", "/tmp", false, true}});
  for (const char* name : {"zeros.zip", "flipped.zip", "link.zip"}) {
    // Each run of the tool must exit with 1, print a result with "ok": false on standard output,
    // and write a message prefixed with the tool's name on standard error.
    auto run = runProgram(toolPath(), {"unpack", (dir / name).string(), (dir / "out").string()});
    EXPECT_EQ(run.exitCode, 1) << name << ": " << run.err;
    EXPECT_NE(run.out.find("\"ok\": false"), std::string::npos) << name << ": " << run.out;
    EXPECT_NE(run.err.find("tocata-tool unpack: "), std::string::npos) << name;
  }
}
