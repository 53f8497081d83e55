// Local files read as regular files only, under a size cap, and written through a user's link.
#include "platform/file_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/file_atomic.h"
#include "platform/xdg_dirs.h"
#include "support/unusual_files.h"
#include "support/test_paths.h"

using namespace tocata::platform;
using tocata::test::FifoRelease;
using tocata::test::ScratchDir;

namespace {

// Opens in binary mode and truncates, so the file holds exactly the given bytes and its size is
// the text's length, which is what the caps in the table are compared against. The stream is a
// temporary, so it is closed and the file complete before the next statement runs.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives each status a printable name, so a mismatch in the table test shows which status came back
// rather than a bare enum value; "?" covers any value outside the listed ones.
const char* name(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok: return "ok";
    case ReadStatus::absent: return "absent";
    case ReadStatus::refused: return "refused";
    case ReadStatus::tooBig: return "tooBig";
    case ReadStatus::error: return "error";
  }
  return "?";
}

}  // namespace

// One of each kind of entry is made in a scratch folder: a three-byte file, an empty file, a
// folder, a FIFO, and links to a device, to the file and to nothing. Each is then read through the
// table below.
TEST(ReadRegularFile, OnlyARegularFileWithinTheCapIsRead) {
  ScratchDir dir;
  writeText(dir / "three", "abc");
  writeText(dir / "empty", "");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_TRUE(tocata::test::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(dir / "three", dir / "link");
  std::filesystem::create_symlink(dir / "nothing", dir / "dangling");

  // One row: the entry's name under the folder, the byte cap, whether links are followed, and the
  // expected status and bytes. Bytes are expected empty for every status but ok.
  struct Case {
    const char* file;
    std::size_t cap;
    FollowLinks follow;
    ReadStatus status;
    std::string bytes;
  };
  // The cap is inclusive: "three" reads with cap 3 and is tooBig with cap 2. A path through a
  // missing folder, or through a regular file, counts as absent. With links not followed, every
  // link is refused, even one to a regular file. With links followed, the dangling link is absent
  // and the device link is refused.
  const Case cases[] = {
      {"three", 3, FollowLinks::no, ReadStatus::ok, "abc"},
      {"three", 2, FollowLinks::no, ReadStatus::tooBig, ""},
      {"empty", 0, FollowLinks::no, ReadStatus::ok, ""},
      {"missing", 10, FollowLinks::no, ReadStatus::absent, ""},
      {"missing/inner", 10, FollowLinks::yes, ReadStatus::absent, ""},
      {"three/inner", 10, FollowLinks::yes, ReadStatus::absent, ""},
      {"folder", 10, FollowLinks::yes, ReadStatus::refused, ""},
      {"fifo", 10, FollowLinks::yes, ReadStatus::refused, ""},
      {"zero", 10, FollowLinks::yes, ReadStatus::refused, ""},
      {"zero", 10, FollowLinks::no, ReadStatus::refused, ""},
      {"link", 10, FollowLinks::no, ReadStatus::refused, ""},
      {"link", 10, FollowLinks::yes, ReadStatus::ok, "abc"},
      {"dangling", 10, FollowLinks::no, ReadStatus::refused, ""},
      {"dangling", 10, FollowLinks::yes, ReadStatus::absent, ""},
  };
  for (const auto& c : cases) {
    // Made afresh for each case, so every case, not only the FIFO's, is checked below for having
    // waited on the FIFO.
    FifoRelease release(dir / "fifo");
    const FileContents got = readRegularFile(dir / c.file, c.cap, c.follow);
    // Statuses are compared as names so a failure prints readable text; the follow flag is printed
    // because the same file appears under both settings.
    EXPECT_EQ(name(got.status), std::string(name(c.status))) << c.file << " follow=" << (c.follow == FollowLinks::yes);
    EXPECT_EQ(got.bytes, c.bytes) << c.file;
    // A reason must come with every status but ok, and ok must come with none.
    EXPECT_EQ(got.reason.empty(), c.status == ReadStatus::ok) << c.file << ": " << got.reason;
    EXPECT_FALSE(release.released()) << c.file << ": the read waited on the FIFO";
  }
}

// Opening a sequential reader applies the same rule: the FIFO and the link to a device both fail
// to open, and neither open may wait on the FIFO.
TEST(SequentialReader, RefusesWhatIsNotARegularFile) {
  ScratchDir dir;
  ASSERT_TRUE(tocata::test::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  for (const char* file : {"fifo", "zero"}) {
    FifoRelease release(dir / "fifo");
    SequentialReader reader;
    EXPECT_FALSE(reader.open(dir / file)) << file;
    EXPECT_FALSE(release.released()) << file;
  }
}

TEST(WriteThroughLinks, TheLinkStaysAndItsTargetGetsTheContent) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "config");
  std::filesystem::create_directories(dir / "dotfiles" / "deep");
  const auto list = dir / "config" / "mimeapps.list";

  // config/mimeapps.list -> ../dotfiles/hop (relative) -> dotfiles/deep/mimeapps.list (absolute)
  writeText(dir / "dotfiles" / "deep" / "mimeapps.list", "old\n");
  // The relative target is resolved from the link's own folder, config, so it names dotfiles/hop;
  // hop then names the real file by its absolute path.
  std::filesystem::create_symlink("../dotfiles/hop", list);
  std::filesystem::create_symlink(dir / "dotfiles" / "deep" / "mimeapps.list", dir / "dotfiles" / "hop");
  std::string error;
  // Both hops are followed before anything is replaced, so the new content lands in
  // dotfiles/deep/mimeapps.list while both names stay links.
  ASSERT_TRUE(writeFileAtomicallyThroughLinks(list, "new\n", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(list));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dotfiles" / "hop"));
  EXPECT_EQ(tocata::test::readFile(dir / "dotfiles" / "deep" / "mimeapps.list"), "new\n");
  // A count of one means the real file is the only entry left in its folder after the write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dotfiles" / "deep"),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left beside the target";

  // A link to a file that does not exist yet creates it.
  std::filesystem::remove(dir / "dotfiles" / "deep" / "mimeapps.list");
  // With the file removed, the chain ends in a dangling link; the write still follows it and
  // creates the file where it points.
  ASSERT_TRUE(writeFileAtomicallyThroughLinks(list, "fresh\n", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(list));
  EXPECT_EQ(tocata::test::readFile(dir / "dotfiles" / "deep" / "mimeapps.list"), "fresh\n");

  // A loop of links is an error, and nothing is written.
  std::filesystem::create_symlink("loop-b", dir / "loop-a");
  // loop-a and loop-b name each other, so following them never reaches a file; the write must fail
  // with a reason and leave loop-a a link.
  std::filesystem::create_symlink("loop-a", dir / "loop-b");
  error.clear();
  EXPECT_FALSE(writeFileAtomicallyThroughLinks(dir / "loop-a", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-a"));
}

// user-dirs.dirs is the user's: a FIFO there never holds up finding the desktop, which then
// falls back to ~/Desktop as for a missing file.
TEST(DesktopDir, AUserDirsFileThatIsAFifoReadsAsMissing) {
  // HOME and XDG_CONFIG_HOME point into the scratch folder, so the FIFO is the user-dirs.dirs that
  // is read. XDG_DESKTOP_DIR is cleared so a value from the test's own environment takes no part.
  ScratchDir dir;
  std::filesystem::create_directories(dir / "config");
  ASSERT_TRUE(tocata::test::makeFifo(dir / "config" / "user-dirs.dirs"));
  const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"};
  // Each variable's earlier value, or nullopt when it was unset, is kept so the loop at the end
  // can put back exactly what was there, unsetting one that was absent.
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::unsetenv("XDG_DESKTOP_DIR");
  {
    // Scoped so the FIFO helper is gone before the environment is restored.
    FifoRelease release(dir / "config" / "user-dirs.dirs");
    EXPECT_EQ(desktopDir(), dir / "Desktop");
    EXPECT_FALSE(release.released()) << "waited on the FIFO";
  }
  // Only EXPECT checks stand between saving and this loop, so a failed check still lets the
  // environment be restored.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}
