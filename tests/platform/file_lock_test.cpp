// Folder locks between installations and the check that a folder takes new files.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "support/test_paths.h"

using tocata::platform::FolderLock;
using tocata::test::ScratchDir;

TEST(FolderLock, AHeldLockIsBusyForOthersAndGoneOnceReleasedEvenWithAProgramStartedMeanwhile) {
  ScratchDir dir;
  std::string error;
  FolderLock holder;
  ASSERT_EQ(holder.tryLock(dir.path(), error), FolderLock::Result::locked) << error;
  FolderLock other;
  EXPECT_EQ(other.tryLock(dir.path(), error), FolderLock::Result::busy);

  // A program started while the lock is held (as the setup program and the platform are) must
  // not keep it once the holder lets go.
  const int child = tocata::test::spawnProgram({"/bin/sleep", "30"});
  ASSERT_GT(child, 0);
  holder.release();
  EXPECT_EQ(other.tryLock(dir.path(), error), FolderLock::Result::locked) << error;
  ::kill(child, SIGKILL);
  tocata::test::waitForProgram(child);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // nothing written into the folder

  FolderLock missing;
  EXPECT_EQ(missing.tryLock(dir / "missing", error), FolderLock::Result::failed);
  EXPECT_FALSE(error.empty());
}

TEST(FolderRefusesNewFiles, AWritableFolderIsLeftAsItWasAndAMissingOneHasAReason) {
  ScratchDir dir;
  EXPECT_EQ(tocata::platform::folderRefusesNewFiles(dir.path()), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_NE(tocata::platform::folderRefusesNewFiles(dir / "missing"), std::nullopt);
}
