// The check of a finished download continuing what an engine hashed while the file was written
// (the segmented downloader as it wrote the bytes, the external program's engine as its control
// file listed them done): real downloads from nginx over HTTPS into real files. Whatever the hash did not see
// being written, or what changed after the writer closed the file, is read back, so a file whose
// bytes differ from the release's is still refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_md5.h"
#include "core/deployment.h"
#include "download/c_aria2_download.h"
#include "download/download_test_support.h"
#include "download/downloader.h"
#include "download/resume_record.h"
#include "download/segment_layout.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;
using download::Downloader;
using download::DownloaderOptions;
using download::testing::md5OfFile;
using download::testing::RecordingController;
using download::testing::u16;

constexpr std::uint64_t kSize = 300000;  // three segments of 100000 bytes

void changeByteAt(const fs::path& path, std::uint64_t offset) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(static_cast<std::streamoff>(offset));
  const char byte = static_cast<char>(file.get() ^ 0x5a);
  file.seekp(static_cast<std::streamoff>(offset));
  file.put(byte);
}

// The file's bytes under a new inode, with the byte at `offset` changed unless it is past the end.
void replaceWithCopy(const fs::path& path, std::uint64_t offset) {
  const fs::path copy = path.string() + ".copy";
  fs::copy_file(path, copy);
  if (offset < kSize) changeByteAt(copy, offset);
  fs::rename(copy, path);
}

class DownloadCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    download::testing::trustCa(nginx.certificates().caCert);
    test::writeDataFile(nginx.root() / "pkg.bin", kSize);
    md5 = md5OfFile(nginx.root() / "pkg.bin");
  }
  // Downloads pkg.bin into `target` (continuing whatever record is there) and returns what the
  // engine hashed while writing it.
  std::optional<download::WrittenPrefix> download(const fs::path& target) {
    RecordingController controller;
    DownloaderOptions options;
    options.processors = 3;
    Downloader engine(&controller, &controller, options);
    engine.start(nginx.url("/pkg.bin"), u16(target), kSize, md5);
    EXPECT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
    return engine.writtenPrefix(u16(target));
  }
  test::ScratchDir dir;
  test::NginxServer nginx;
  std::string md5;
};

TEST_F(DownloadCheckTest, TheHashedFirstSegmentCountsOnlyForTheFileAsItsWriterLeftIt) {
  struct Case {
    const char* what;
    void (*change)(const fs::path&);
    bool matches;
  };
  const std::vector<Case> cases = {
      {"as written", [](const fs::path&) {}, true},
      {"a byte changed in place inside the hashed part", [](const fs::path& p) { changeByteAt(p, 10); }, false},
      {"a byte changed in place after it", [](const fs::path& p) { changeByteAt(p, 250000); }, false},
      {"replaced by a copy with a byte changed inside it", [](const fs::path& p) { replaceWithCopy(p, 10); }, false},
      {"replaced by a true copy (read whole)", [](const fs::path& p) { replaceWithCopy(p, kSize); }, true},
      {"one byte longer", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << 'x'; }, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    const fs::path target = dir / ("pkg" + std::to_string(index++) + ".bin");
    const auto written = download(target);
    ASSERT_TRUE(written) << c.what;
    // At least the segment from the first byte was hashed as it arrived (a later segment that
    // wrote its first bytes only once that run had reached them joins it); the rest is read back.
    EXPECT_GE(written->md5.length(), kSize / 3) << c.what;
    c.change(target);
    EXPECT_EQ(fileMatchesMd5(target, md5, &*written), c.matches) << c.what;
  }
}

TEST_F(DownloadCheckTest, AResumedDownloadReadsBackWhatAnEarlierRunWrote) {
  // An earlier run wrote half of the first segment; with damaged bytes there, the finished file
  // must fail its check although every byte of this run arrived intact.
  for (const bool damaged : {false, true}) {
    const fs::path target = dir / (damaged ? "damaged.bin" : "intact.bin");
    download::ResumeRecord record;
    record.rangeSupport = true;
    record.size = kSize;
    record.url = nginx.url("/pkg.bin");
    record.targetPath = u16(target);
    record.segments = download::layoutSegments(record.targetPath, kSize, true, 3);
    record.segments[0].seek = record.segments[0].length / 2;
    ASSERT_TRUE(download::writeResumeRecord(record));
    std::string earlier = test::readFile(nginx.root() / "pkg.bin");
    earlier.resize(kSize, '\0');
    if (damaged) earlier[100] ^= 0x5a;
    std::ofstream(target, std::ios::binary) << earlier;

    const auto written = download(target);
    EXPECT_FALSE(written && written->md5.length() > 0) << "nothing from the first byte was written in this run";
    EXPECT_EQ(fileMatchesMd5(target, md5, written ? &*written : nullptr), !damaged) << (damaged ? "damaged" : "intact");
  }
}

// 6 MiB at 2 MiB/s on one connection: the program writes its control file after each second,
// so some pieces from the first byte are listed done while the rest is still arriving.
class ExternalProgramDownloadCheck : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kBig = 6u << 20;
  void SetUp() override {
    fs::create_symlink("/usr/bin/aria2c", programDir.path() / download::CAria2Download::kProgramName);
    download::testing::trustCa(server.certificates().caCert);
    core::DeploymentSettings settings = core::deploymentSettings();
    settings.caFile = server.certificates().caCert.string();
    core::setDeploymentSettings(settings);
    test::writeDataFile(server.root() / "pkg.bin", kBig);
    md5 = md5OfFile(server.root() / "pkg.bin");
  }
  // Downloads pkg.bin into `target` (continuing from its control file when there is one) and
  // returns what the engine hashed while the program ran.
  std::optional<download::WrittenPrefix> download(const fs::path& target) {
    RecordingController controller;
    download::CAria2Download engine(&controller, &controller, programDir.path());
    engine.start(server.url("/pkg.bin"), u16(target), kBig, md5);
    EXPECT_TRUE(controller.waitFor([&] { return controller.finished == 1; }));
    EXPECT_FALSE(engine.writtenPrefix(u16(dir / "other.bin"))) << "only for the file it downloaded";
    return engine.writtenPrefix(u16(target));
  }
  test::ScratchDir programDir;
  test::ScratchDir dir;
  test::NginxServer server{{std::nullopt, "2m"}};
  std::string md5;
};

TEST_F(ExternalProgramDownloadCheck, WhatTheControlFileListedDoneIsHashedWhileTheRestArrives) {
  const fs::path target = dir / "pkg.bin";
  const auto written = download(target);
  ASSERT_TRUE(written);
  EXPECT_GE(written->md5.length(), 1u << 20) << "pieces listed done were hashed while the rest arrived";

  EXPECT_TRUE(fileMatchesMd5(target, md5, &*written));
  changeByteAt(target, 10);
  EXPECT_FALSE(fileMatchesMd5(target, md5, &*written)) << "a byte changed inside the hashed part";
}

TEST_F(ExternalProgramDownloadCheck, AContinuedDownloadIsCheckedOnTheBytesAnEarlierRunLeft) {
  // An earlier run left the first two pieces done, as its control file says; with a damaged byte
  // there, the finished file must fail its check although every byte of this run arrived intact.
  for (const bool damaged : {false, true}) {
    const fs::path target = dir / (damaged ? "damaged.bin" : "intact.bin");
    std::string earlier = test::readFile(server.root() / "pkg.bin");
    earlier.resize(kBig, '\0');
    std::fill(earlier.begin() + (2 << 20), earlier.end(), '\0');
    if (damaged) earlier[100] ^= 0x5a;
    std::ofstream(target, std::ios::binary) << earlier;
    std::string control;
    auto put = [&control](std::uint64_t value, int bytes) {
      for (int i = bytes - 1; i >= 0; --i) control.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(1, 2), put(0, 4), put(0, 4);   // version 1, no extensions, no info hash
    put(1u << 20, 4), put(kBig, 8);    // piece length, total length
    put(0, 8), put(1, 4), put(0xC0, 1);  // uploaded, a one-byte bitfield: pieces 0 and 1 done
    put(0, 4);                         // no piece in flight
    std::ofstream(target.string() + ".aria2", std::ios::binary) << control;

    const auto written = download(target);
    EXPECT_EQ(test::readFile(target).substr(2 << 20), test::readFile(server.root() / "pkg.bin").substr(2 << 20))
        << "the download went on from the third piece";
    EXPECT_EQ(fileMatchesMd5(target, md5, written ? &*written : nullptr), !damaged) << (damaged ? "damaged" : "intact");
  }
}

}  // namespace
}  // namespace tocata::app
