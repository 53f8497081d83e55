// The Windows side of the file seam: UTF-16 paths, links (junctions) never followed where the
// program does not follow them, and files replaced whole while a reader holds the old one.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_atomic.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "platform/file_stamp.h"
#include "platform/link_safe_files.h"
#include "platform/text.h"
#include "platform/windows/scratch_folder.h"

using namespace tocata::platform;
using tocata::test::ScratchFolder;

// Wine 8 makes no reparse points (FSCTL_SET_REPARSE_POINT answers "not supported"): there these
// cases are skipped, and the refusals are checked on Windows itself.
#define JUNCTION_OR_SKIP(link, target)                                                         \
  if (!tocata::test::makeJunction(link, target)) {                                             \
    GTEST_SKIP() << "no junction can be made here (error " << ::GetLastError() << ")";         \
  }

TEST(WindowsPaths, NamesOutsideTheAnsiCodePageSurviveEveryWayIntoAPathAndBack) {
  ScratchFolder dir;
  const std::u16string name = u"\u4E2D\u6587 caf\u00E9 \U0001F3AE";  // no ANSI code page holds all of it
  const std::filesystem::path fromText = dir.path() / toFileSystemPath(name);
  // The narrow text the program passes around is UTF-8 and reaches a path as such.
  const std::filesystem::path fromNarrow = dir.path() / narrowToPath(utf16ToLocale(name));
  EXPECT_EQ(fromText, fromNarrow);
  EXPECT_EQ(pathToNarrow(fromNarrow.filename()), utf16ToUtf8(name));
  std::string error;
  ASSERT_TRUE(writeFileAtomically(fromNarrow, "x", error)) << error;
  std::vector<std::u16string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    listed.push_back(fromFileSystemPath(entry.path().filename()));
  }
  EXPECT_EQ(listed, std::vector<std::u16string>{name});
  EXPECT_EQ(readRegularFile(fromText, 10, FollowLinks::no).bytes, "x");
}

TEST(WindowsLinkSafeFiles, AJunctionOnTheWayIsRefusedAndNothingIsWrittenWhereItPoints) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / "root" / "real");
  std::filesystem::create_directories(dir / "elsewhere");
  JUNCTION_OR_SKIP(dir / "root" / "jump", dir / "elsewhere");
  struct Case {
    const char* relative;
    bool ok;
  };
  const Case cases[] = {
      {"real/new/file.txt", true},  // folders made on the way
      {"jump/file.txt", false},     // a junction as a folder on the way
      {"jump/deeper/file.txt", false},
      {"../file.txt", false},  // leaves the root
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(writeFileBelow(dir / "root", c.relative, "content", error), c.ok) << c.relative << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.relative;
    }
    error.clear();
    const std::string folders = std::filesystem::path(c.relative).parent_path().string();
    EXPECT_EQ(createFoldersBelow(dir / "root", folders, error), c.ok) << folders << ": " << error;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
  EXPECT_EQ(tocata::test::readAll(dir / "root" / "real" / "new" / "file.txt"), "content");
  std::string error;
  writeFileBelow(dir / "root", "jump/x", "y", error);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST(WindowsLinkSafeFiles, AJunctionAtTheNameIsNotReadNorAppendedTo) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / "target");
  tocata::test::writeText(dir / "plain", "plain bytes");
  JUNCTION_OR_SKIP(dir / "jump", dir / "target");
  EXPECT_FALSE(appendToOwnFile(dir / "jump", "x"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "target"));
  EXPECT_EQ(readFileStart(dir / "plain", 5), "plain");
  EXPECT_FALSE(readFileStart(dir / "jump", 5).has_value());
  EXPECT_FALSE(readFileStart(dir / "target", 5).has_value());
  EXPECT_EQ(readRegularFile(dir / "jump", 100, FollowLinks::no).status, ReadStatus::refused);
  EXPECT_EQ(readRegularFile(dir / "target", 100, FollowLinks::yes).status, ReadStatus::refused);
  EXPECT_EQ(readRegularFile(dir / "missing", 100, FollowLinks::yes).status, ReadStatus::absent);
  EXPECT_EQ(readRegularFile(dir / "plain", 5, FollowLinks::yes).status, ReadStatus::tooBig);
  // The stamp is the junction's own, not its target's.
  const auto junction = pathStamp(dir / "jump");
  const auto target = pathStamp(dir / "target");
  ASSERT_TRUE(junction && target);
  EXPECT_NE(junction->inode, target->inode);
}

TEST(WindowsAtomicReplace, AReaderThatSharesDeletionKeepsTheOldFileWhileTheNameGetsTheNewOne) {
  ScratchFolder dir;
  const auto file = dir / "settings";
  tocata::test::writeText(file, "old content");
  // How the program's own readers open a file (and most programs' readers, through the C++
  // library, do not share deletion: that case follows).
  HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string error;
  if (!writeFileAtomically(file, "new content", error)) {
    ::CloseHandle(reader);
    EXPECT_EQ(tocata::test::readAll(file), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    GTEST_SKIP() << "this system renames over an open file only with POSIX semantics (NTFS since Windows 10 "
                    "1709; not Wine 8): " << error;
  }
  char buffer[32] = {};
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(reader, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "old content");
  ::CloseHandle(reader);
  EXPECT_EQ(tocata::test::readAll(file), "new content");
}

TEST(WindowsAtomicReplace, AReaderThatLocksTheNameLeavesTheOldFileWholeAndNoTemporaryBehind) {
  ScratchFolder dir;
  const auto file = dir / "settings";
  tocata::test::writeText(file, "old content");
  HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string error;
  EXPECT_FALSE(writeFileAtomically(file, "new content", error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  ::CloseHandle(reader);
  EXPECT_EQ(tocata::test::readAll(file), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WindowsAtomicReplace, AppendingAndClaimingAName) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / "folder");
  EXPECT_FALSE(appendToOwnFile(dir / "folder", "x"));
  EXPECT_TRUE(appendToOwnFile(dir / "log", "one "));
  EXPECT_TRUE(appendToOwnFile(dir / "log", "two"));
  EXPECT_EQ(tocata::test::readAll(dir / "log"), "one two");
  EXPECT_TRUE(createFileExclusively(dir / "claim", "first"));
  EXPECT_FALSE(createFileExclusively(dir / "claim", "second"));
  EXPECT_EQ(tocata::test::readAll(dir / "claim"), "first");
}
