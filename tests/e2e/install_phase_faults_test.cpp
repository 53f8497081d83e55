// The installation phase of tocata-installer --silent against the local mirror: a package that
// cannot be unpacked, and what another user may leave in the temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tocata::test::MirrorServer;
using tocata::test::runProgram;
using tocata::test::ScratchDir;
using tocata::test::silentInstallArguments;

namespace {



void expectPackageFailureKeepsTheDownload(const std::string& damage) {
  MirrorServer mirror({.damagedPackage = damage});
  ScratchDir target;
  const fs::path dir = target / "arenaplay";
  const std::string game = mirror.info()["gameName"];
  const auto r = runProgram(tocata::test::installerPath(), silentInstallArguments(dir), {mirror.deploymentVariable()});
  EXPECT_EQ(r.exitCode, 10) << r.err;
  EXPECT_NE(r.err.find("could not be unpacked"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "Platform.exe")) << "the platform itself is installed";
  EXPECT_FALSE(fs::exists(dir / ".tocata-downloads" / mirror.info()["setupName"].get<std::string>()));
  // The verified package stays for the next run; no launcher names a game that is not there.
  EXPECT_TRUE(fs::exists(dir / ".tocata-downloads" / game));
  EXPECT_FALSE(fs::exists(dir / "Games" / "q9" / "2.0" / "game"));
  const fs::path desktop = std::getenv("XDG_DESKTOP_DIR");
  EXPECT_FALSE(fs::exists(desktop / "tocata-Q9\xe7\xbc\x96\xe8\xbe\x91\xe5\x99\xa8 2.0.desktop"));
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "tocata-d9oduvur-handler.desktop"));

  // The next run finds the kept package, verified earlier, and fails on it again without
  // fetching it.
  const int fetched = mirror.requests("/files/" + game);
  const auto again = runProgram(tocata::test::installerPath(), silentInstallArguments(dir), {mirror.deploymentVariable()});
  EXPECT_EQ(again.exitCode, 10) << again.err;
  EXPECT_EQ(mirror.requests("/files/" + game), fetched);
  EXPECT_TRUE(fs::exists(dir / ".tocata-downloads" / game));
}

}  // namespace

TEST(InstallPhaseFaults, APackageThatCannotBeUnpackedEndsWithItsCodeAndIsKept) {
  // Both verify by MD5: one entry's CRC is wrong (its bytes were altered), or the data stops
  // halfway through an entry.
  for (const char* damage : {"crc", "cut"}) {
    SCOPED_TRACE(damage);
    expectPackageFailureKeepsTheDownload(damage);
  }
}

TEST(InstallPhaseFaults, WhatAnotherUserLeftInTheTemporaryFolderNeitherBlocksNorIsTouched) {
  MirrorServer mirror;
  ScratchDir target;
  ScratchDir temp;
  const fs::path dir = target / "arenaplay";
  // The name the setup program's log once had in the shared temporary folder, taken by a
  // folder of another user that this user cannot remove.
  const fs::path stale = temp / (mirror.info()["setupName"].get<std::string>() + ".log");
  fs::create_directory(stale);
  std::ofstream(stale / "theirs.txt") << "theirs";
  const auto r = runProgram(tocata::test::installerPath(), silentInstallArguments(dir),
                            {mirror.deploymentVariable(), "TMPDIR=" + temp.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "Platform.exe"));
  EXPECT_EQ(tocata::test::readFile(stale / "theirs.txt"), "theirs");
  // The run's own log folder is gone again: the temporary folder holds only what was there.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{stale.filename().string()});
}
