/*
 * Tests the resume record's text and file format, the split of a file into segments, and the
 * writer that fills the target in place. A record is built with layoutSegments, saved by
 * writeResumeRecord as the target path plus ".cfg", and loaded by readResumeRecord, which also
 * compares it with the target on disk. parseResumeRecord takes only strict JSON whose keys, types
 * and segment bounds all check out. A DownloadWriter must succeed in prepare before writeAt takes
 * bytes, and it refuses any write that ends past the prepared size.
 */
#include "download/resume_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "download/download_writer.h"
#include "download/segment_layout.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace tocata::download {
namespace {

using tocata::test::readFile;
// Binary and truncating, so the file holds exactly these bytes and nothing left from an earlier
// write.
void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The record API takes UTF-16 paths; the path's narrow string goes through the UTF-8 conversion.
std::u16string u16(const std::filesystem::path& path) { return platform::utf8ToUtf16(path.string()); }

TEST(ResumeRecordFormat, WritesTheExactCompactText) {
  ResumeRecord record;
  record.rangeSupport = true;
  record.size = 10000;
  record.url = "https://files.example/pkg.zip";
  record.targetPath = u"/games/a\\b \"q\"/pkg.zip";
  // 10000 bytes with 8 processors gives 3 segments: 3333, 3333, and the last takes the remainder,
  // 3334.
  record.segments = layoutSegments(record.targetPath, record.size, true, 8);
  record.segments[0].seek = 120;
  record.segments[2].finished = true;
  record.segments[2].seek = 3334;
  record.segments[1].error = true;  // not stored
  // Compact output with keys in alphabetical order, and backslash and quotes escaped in "dst" and
  // "tmp". Each "tmp" is the target path plus "_id_N", and segment 1's error flag leaves no trace.
  const std::string expected =
      R"({"dst":"/games/a\\b \"q\"/pkg.zip","range":[)"
      R"({"bFinished":false,"bRange":true,"length":3333,"seek":120,"start":0,"tmp":"/games/a\\b \"q\"/pkg.zip_id_0"},)"
      R"({"bFinished":false,"bRange":true,"length":3333,"seek":0,"start":3333,"tmp":"/games/a\\b \"q\"/pkg.zip_id_1"},)"
      R"({"bFinished":true,"bRange":true,"length":3334,"seek":3334,"start":6666,"tmp":"/games/a\\b \"q\"/pkg.zip_id_2"}],)"
      R"("size":10000,"supportResume":true,"url":"https://files.example/pkg.zip"})";
  EXPECT_EQ(resumeRecordText(record), expected);
}

TEST(ResumeRecordFile, RoundTripsByteForByte) {
  test::ScratchDir dir;
  const auto target = dir / "Spiel größe.zip";  // non-ASCII: "dst" holds UTF-8
  writeFile(target, std::string(10000, 'x'));
  ResumeRecord record;
  record.rangeSupport = true;
  record.size = 10000;
  record.url = "https://files.example/pkg.zip?a=1&b=%20";
  record.targetPath = u16(target);
  record.segments = layoutSegments(record.targetPath, record.size, true, 3);
  record.segments[1].seek = 77;
  ASSERT_TRUE(writeResumeRecord(record));

  const auto recordPath = resumeRecordPath(record.targetPath);
  // The record sits beside the target under the same name plus ".cfg".
  EXPECT_EQ(recordPath, u16(target) + u".cfg");
  const std::string written = readFile(dir / "Spiel größe.zip.cfg");
  EXPECT_NE(written.find("\"dst\":\"" + target.string() + "\""), std::string::npos);
  // A successful write leaves no ".part" file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Spiel größe.zip.cfg.part"));

  const auto loaded = readResumeRecord(recordPath);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->targetPath, record.targetPath);
  EXPECT_EQ(loaded->segments[1].seek, 77u);
  // Writing the loaded record again gives the same bytes, so loading keeps everything the writer
  // stores.
  ASSERT_TRUE(writeResumeRecord(*loaded));
  EXPECT_EQ(readFile(dir / "Spiel größe.zip.cfg"), written);
}

TEST(ResumeRecordFile, ReadsAnySizeNumberAndAbsentRange) {
  // A size written as a floating-point number is taken when it is a whole value; a missing "range"
  // gives no segments.
  const auto record = parseResumeRecord(R"({"dst":"/t/x","size":1.0e4,"supportResume":true,"url":"u"})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->size, 10000u);
  EXPECT_TRUE(record->segments.empty());
  EXPECT_FALSE(segmentsCoverFile(*record));  // nothing to finish: never taken as a finished file
}

TEST(ResumeRecordFile, RefusesMalformedRecords) {
  const std::string segment = R"({"bFinished":false,"bRange":true,"length":10,"seek":0,"start":0,"tmp":"t"})";
  const std::string ok = R"({"dst":"/t/x","range":[)" + segment + R"(],"size":10,"supportResume":true,"url":"u"})";
  ASSERT_TRUE(parseResumeRecord(ok));
  // Each case breaks one rule of an otherwise valid record.
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"dst\":"},
      {"not an object", "[1,2]"},
      {"url is a number", R"({"dst":"/t/x","size":10,"supportResume":true,"url":5})"},
      {"dst missing", R"({"size":10,"supportResume":true,"url":"u"})"},
      {"supportResume is a string", R"({"dst":"/t/x","size":10,"supportResume":"true","url":"u"})"},
      {"size negative", R"({"dst":"/t/x","size":-1,"supportResume":true,"url":"u"})"},
      {"size too big", R"({"dst":"/t/x","size":1e30,"supportResume":true,"url":"u"})"},
      {"range not an array", R"({"dst":"/t/x","range":{},"size":10,"supportResume":true,"url":"u"})"},
      {"segment not an object", R"({"dst":"/t/x","range":[1],"size":10,"supportResume":true,"url":"u"})"},
      {"segment key missing",
       R"({"dst":"/t/x","range":[{"bFinished":false,"bRange":true,"length":10,"start":0,"tmp":"t"}],"size":10,"supportResume":true,"url":"u"})"},
      {"segment outside the file",
       R"({"dst":"/t/x","range":[{"bFinished":false,"bRange":true,"length":10,"seek":0,"start":5,"tmp":"t"}],"size":10,"supportResume":true,"url":"u"})"},
      {"seek past the segment",
       R"({"dst":"/t/x","range":[{"bFinished":false,"bRange":true,"length":5,"seek":7,"start":0,"tmp":"t"}],"size":10,"supportResume":true,"url":"u"})"},
      {"comment", R"({"dst":"/t/x",/* c */"size":10,"supportResume":true,"url":"u"})"},
  };
  // Comments are refused too, so the reader accepts strict JSON only.
  for (const auto& c : cases) EXPECT_FALSE(parseResumeRecord(c.text)) << c.why;
}

// Every segment is stored as finished, yet all come back at seek 0 and unfinished, because the
// target is missing or holds 500 bytes instead of 10000. Start and length stay as laid out.
TEST(ResumeRecordFile, MissingOrResizedTargetRestartsEverySegmentKeepingTheLayout) {
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "target of another size" : "target missing");
    test::ScratchDir dir;
    // A target of another size is replaced when the download starts, so its bytes are lost too.
    if (present) writeFile(dir / "gone.zip", std::string(500, 'x'));
    ResumeRecord record;
    record.rangeSupport = true;
    record.size = 10000;
    record.url = "u";
    record.targetPath = u16(dir / "gone.zip");
    record.segments = layoutSegments(record.targetPath, record.size, true, 3);
    for (auto& segment : record.segments) {
      segment.finished = true;
      segment.seek = segment.length;
    }
    ASSERT_TRUE(writeResumeRecord(record));
    const auto loaded = readResumeRecord(resumeRecordPath(record.targetPath));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->segments.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(loaded->segments[i].finished);
      EXPECT_EQ(loaded->segments[i].seek, 0u);
      EXPECT_EQ(loaded->segments[i].start, record.segments[i].start);
      EXPECT_EQ(loaded->segments[i].length, record.segments[i].length);
    }
    // A missing record file and an empty path both give no record rather than an empty one.
    EXPECT_FALSE(readResumeRecord(u16(dir / "no-such.cfg")));
    EXPECT_FALSE(readResumeRecord(u""));
  }
}

// Going by the cases: 10000 bytes give at most 3 segments, 1 GiB and up gives 9 with 16
// processors, one byte less gives 3, and 0 processors gives 2. No range support or size 0 gives a
// single segment.
TEST(SegmentLayout, CountsAndRanges) {
  const std::uint64_t GiB = 1ull << 30;
  const struct {
    std::uint64_t size;
    bool ranges;
    unsigned processors;
    std::size_t count;
  } cases[] = {
      {10000, true, 8, 3},    {10000, true, 2, 2},     {10000, true, 0, 2},
      {4 * GiB, true, 16, 9}, {GiB, true, 16, 9},      {GiB - 1, true, 16, 3},
      {4 * GiB, true, 0, 2},  {10000, false, 8, 1},    {0, true, 8, 1},
      {2, true, 8, 2},
  };
  for (const auto& c : cases) {
    const auto segments = layoutSegments(u"/t/f", c.size, c.ranges, c.processors);
    ASSERT_EQ(segments.size(), c.count) << c.size << " " << c.processors;
    std::uint64_t next = 0;
    // The segments must be contiguous from byte 0 and add up to the whole size.
    for (const auto& segment : segments) {
      EXPECT_EQ(segment.start, next);
      next += segment.length;
      // A segment is ranged only when the server supports ranges and the size is nonzero.
      EXPECT_EQ(segment.ranged, c.ranges && c.size > 0);
    }
    EXPECT_EQ(next, c.size);
  }
  const auto three = layoutSegments(u"/t/f", 10000, true, 8);
  EXPECT_EQ(three[0].length, 3333u);
  EXPECT_EQ(three[2].length, 3334u);
  EXPECT_EQ(three[0].identifier, "/t/f_id_0");
  EXPECT_EQ(three[2].identifier, "/t/f_id_2");
}

// Each test gets a fresh scratch folder, so the target never exists at the start.
class DownloadWriterTest : public ::testing::Test {
 protected:
  test::ScratchDir dir;
  std::filesystem::path target = dir / "target.bin";
};

TEST_F(DownloadWriterTest, PreparesTheFileAtItsSize) {
  // Size 0 still creates the file, empty.
  for (const std::uint64_t size : {0ull, 1ull, 5000ull}) {
    std::filesystem::remove(target);
    DownloadWriter writer(u16(target));
    ASSERT_TRUE(writer.prepare(size));
    EXPECT_EQ(std::filesystem::file_size(target), size);
  }
}

TEST_F(DownloadWriterTest, KeepsAFileOfTheRightSizeAndReplacesOneOfAnotherSize) {
  writeFile(target, "0123456789");
  {
    DownloadWriter writer(u16(target));
    ASSERT_TRUE(writer.prepare(10));
    EXPECT_EQ(readFile(target), "0123456789");
    ASSERT_TRUE(writer.writeAt(4, "ab", 2));
  }
  EXPECT_EQ(readFile(target), "0123ab6789");
  // Preparing 4 bytes over a 10-byte file replaces it, so none of the old bytes remain.
  DownloadWriter writer(u16(target));
  ASSERT_TRUE(writer.prepare(4));
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
  EXPECT_EQ(readFile(target).find("0123"), std::string::npos);
}

TEST_F(DownloadWriterTest, WritesAfterCloseOrWithoutAFileFail) {
  DownloadWriter writer(u16(target));
  EXPECT_FALSE(writer.writeAt(0, "x", 1));  // never prepared
  ASSERT_TRUE(writer.prepare(3));
  writer.close();
  EXPECT_FALSE(writer.writeAt(0, "x", 1));
  writer.close();  // twice is fine
  // The prepared file is zero-filled, and the write after close never reached it.
  EXPECT_EQ(readFile(target).substr(0, 1), std::string(1, '\0'));

  // prepare fails when the folder is missing, and writeAt then fails as well.
  DownloadWriter missingFolder(u16(dir / "no" / "such" / "file"));
  EXPECT_FALSE(missingFolder.prepare(10));
  EXPECT_FALSE(missingFolder.writeAt(0, "x", 1));
}

TEST_F(DownloadWriterTest, RefusesBytesPastItsSizeWithoutGrowingTheFile) {
  DownloadWriter writer(u16(target));
  ASSERT_TRUE(writer.prepare(10));
  // 6 + 4 = 10, which is exactly the prepared size.
  EXPECT_TRUE(writer.writeAt(6, "abcd", 4));  // ends at the last byte
  EXPECT_FALSE(writer.writeAt(8, "xyz", 3));  // one byte too many
  EXPECT_FALSE(writer.writeAt(10, "x", 1));
  // The largest offset plus 1 wraps to 0, and the check must not let that pass.
  EXPECT_FALSE(writer.writeAt(~0ull, "x", 1));  // an end that wraps around
  writer.close();
  // After the refused writes the file is still 10 bytes long.
  EXPECT_EQ(readFile(target), std::string(6, '\0') + "abcd");

  // Size 0 means unknown: the file grows with what arrives.
  DownloadWriter unknown(u16(dir / "unknown.bin"));
  ASSERT_TRUE(unknown.prepare(0));
  EXPECT_TRUE(unknown.writeAt(0, "abc", 3));
  unknown.close();
  EXPECT_EQ(readFile(dir / "unknown.bin"), "abc");
}

TEST_F(DownloadWriterTest, AFullDiskIsReportedNotSwallowed) {
  // /dev/full answers every write with ENOSPC: the closest real stand-in for a full disk.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Opened directly as a PositionalFile, so the ENOSPC error must appear as a false return from
  // writeAt.
  auto file = platform::PositionalFile::openExisting("/dev/full");
  ASSERT_TRUE(file.isOpen());
  EXPECT_FALSE(file.writeAt(0, "abc", 3));
}

}  // namespace
}  // namespace tocata::download
