// The SDK log: the line format, the banners, the size limit with its banner search,
// and the replacement of a message that is too long.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "analytics/sdk_log.h"
#include "analytics/tally_folders.h"
#include "support/unusual_files.h"
#include "support/test_paths.h"

using namespace tocata::analytics;
using tocata::test::ScratchDir;

namespace {

// Reads the whole file as raw bytes.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's whole contents.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A log text of exactly `size` bytes with banners at the given fractions of it.
std::string logWithBanners(std::size_t size, std::initializer_list<double> fractions) {
  // Fills the text with 'x' and puts a line break at every 81st byte, so lines hold 80 characters.
  // Each banner overwrites text from floor(size * f): 0.7 of 200000 places one at byte 140000.
  std::string text(size, 'x');
  for (std::size_t i = 80; i < size; i += 81) text[i] = '\n';
  for (double f : fractions) {
    const auto at = static_cast<std::size_t>(static_cast<double>(size) * f);
    text.replace(at, kInitLogBanner.size(), kInitLogBanner);
  }
  return text;
}

class SdkLog : public ::testing::Test {
 protected:
  // logClose first shuts any log a previous test left open. XDG_DATA_HOME is pointed at the
  // scratch folder before the path is computed, so the log lands inside it.
  void SetUp() override {
    logClose();
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    path_ = logFileFor(kKey, true);
  }
  void TearDown() override {
    logClose();
    unsetenv("XDG_DATA_HOME");
  }
  static constexpr std::u16string_view kKey = u"LOG-TEST-KEY";
  ScratchDir dir_;
  std::filesystem::path path_;
};

}  // namespace

// Each line is a time prefix with milliseconds, the process id and a thread number in brackets, a
// tab, and then the message. The init banner comes first and the end banner last.
TEST_F(SdkLog, LinesCarryTimePrefixProcessAndThreadAndTheBanners) {
  logOpen(kKey);
  logLine("hello %s %d", "world", 42);
  logClose();
  logLine("after close");  // ignored
  const std::string text = readText(path_);
  const std::string ids = "\\[" + std::to_string(getpid()) + "-\\d+\\]\t";
  const std::string prefix = "\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d:";
  // Escapes each asterisk in a banner so the banner matches itself as a regex.
  auto quoted = [](std::string_view banner) { return std::regex_replace(std::string(banner), std::regex("\\*"), "\\*"); };
  const std::regex expected(prefix + ids + quoted(kInitLogBanner) + "\n" + prefix + ids + "hello world 42\n" + prefix +
                            ids + quoted(kEndLogBanner) + "\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_NE(text.find(std::string(kEndLogBanner) + "\n"), std::string::npos);  // two line breaks after EndLogFile
}

// Banners sit at 20000, 80000 and 140000, and only the last lies in the second half. The old text
// is cut to its final 60000 bytes, which begin with that banner, and this run's lines follow.
TEST_F(SdkLog, FileOf200000BytesIsCutAtThe70PercentBanner) {
  const std::string old = logWithBanners(200000, {0.1, 0.4, 0.7});
  writeText(path_, old);
  logOpen(kKey);
  const std::string text = readText(path_);
  const std::string kept = old.substr(140000);
  ASSERT_GT(text.size(), kept.size());
  EXPECT_EQ(text.substr(0, kept.size()), kept);  // begins with the banner itself
  EXPECT_EQ(text.find(kInitLogBanner), 0u);
  EXPECT_NE(text.find(kInitLogBanner, kept.size()), std::string::npos);  // then this run's banner line
}

TEST_F(SdkLog, FileOf131071BytesIsNeverTrimmedButOneOf131072IsConsidered) {
  // 131071 bytes is below the size at which trimming is considered, so even a banner at 60 percent
  // leaves the text intact.
  const std::string small = logWithBanners(131071, {0.6});
  writeText(path_, small);
  logOpen(kKey);
  EXPECT_EQ(readText(path_).substr(0, small.size()), small);
  logClose();

  // One more byte triggers the trim. The banner at floor(131072 * 0.6) = 78643 lies past the half
  // at 65536, so 52429 bytes stay.
  const std::string large = logWithBanners(131072, {0.6});
  writeText(path_, large);
  logOpen(kKey);
  EXPECT_EQ(readText(path_).find(kInitLogBanner), 0u);
  EXPECT_EQ(readText(path_).substr(0, large.size() - 78643), large.substr(78643));
}

TEST_F(SdkLog, NoBannerInTheSecondHalfLeavesTheFileUnchanged) {
  // trimmedLogText returns nothing when no banner starts at or after half the text, whether the
  // banners are earlier or absent.
  EXPECT_FALSE(trimmedLogText(logWithBanners(200000, {0.1, 0.4})));
  EXPECT_FALSE(trimmedLogText(logWithBanners(200000, {})));
  // Exactly at half counts as the second half.
  const auto half = trimmedLogText(logWithBanners(200000, {0.5}));
  ASSERT_TRUE(half);
  // A banner at exactly 100000 of 200000 keeps the last 100000 bytes.
  EXPECT_EQ(half->size(), 100000u);
}

// The log is the SDK's own file: a FIFO at its name never holds up the program, and lines do
// not go through a link to someone else's file.
TEST_F(SdkLog, LogThatIsNotARegularFileIsLeftAloneWithoutWaiting) {
  // Each case puts something other than a regular file at the log's path.
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& log, const std::filesystem::path& dir);
  };
  const Case cases[] = {
      {"FIFO", [](const auto& log, const auto&) { ASSERT_TRUE(tocata::test::makeFifo(log)); }},
      {"link to another file",
       [](const auto& log, const auto& dir) {
         writeText(dir / "other", logWithBanners(200000, {0.7}));
         std::filesystem::create_symlink(dir / "other", log);
       }},
  };
  for (const auto& c : cases) {
    // Removes the previous case's leftovers so each case starts from the same folder.
    std::filesystem::remove_all(dir_ / "other");
    std::filesystem::remove(path_);
    c.make(path_, dir_.path());
    {
      tocata::test::FifoRelease release(path_);
      logOpen(kKey);
      logLine("a line");
      logClose();
      EXPECT_FALSE(release.released()) << c.what << ": waited on the FIFO";
    }
    // Afterwards the path is still not a regular file, so the log was not replaced with one.
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path_))) << c.what;
    if (std::filesystem::exists(dir_ / "other")) {
      // The target holds 200000 bytes with a banner at 70 percent. Opening the log through the
      // link would have trimmed it, so an unchanged text shows it was neither trimmed nor written.
      EXPECT_TRUE(readText(dir_ / "other") == logWithBanners(200000, {0.7})) << c.what << ": the link's target changed";
    }
  }
}

TEST_F(SdkLog, MessageNeeding3000CharactersIsReplacedByTheFixedLine) {
  logOpen(kKey);
  // A message of 2048 formatted characters or more is replaced by kLongLogMessage, while one of
  // 2047 is written in full.
  logLine("%s", std::string(3000, 'y').c_str());
  logLine("%s", std::string(2047, 'z').c_str());
  logLine("%s", std::string(2048, 'w').c_str());
  const std::string text = readText(path_);
  EXPECT_EQ(text.find("yyyy"), std::string::npos);
  EXPECT_NE(text.find("]\t" + std::string(kLongLogMessage) + "\n"), std::string::npos);
  EXPECT_NE(text.find("]\t" + std::string(2047, 'z') + "\n"), std::string::npos);
  EXPECT_EQ(text.find("wwww"), std::string::npos);
}

TEST_F(SdkLog, OpeningTwiceKeepsTheFirstKey) {
  logOpen(kKey);
  // A second logOpen while a log is open is ignored. Lines keep going to the first key's file, and
  // no file is created for the other key.
  logOpen(u"OTHER-KEY");
  logLine("one line");
  EXPECT_NE(readText(path_).find("one line"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(logFileFor(u"OTHER-KEY", false)));
}
