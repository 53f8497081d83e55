// Reading the external downloader's output: progress lines, the completion line, and lines cut
// across reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "download/aria2_output_parser.h"
#include "download/c_aria2_download.h"
#include "engine_recorder.h"

namespace tocata::download {
namespace {

// Each case gives a readout line, whether it counts as progress, and the percent and speed in
// bytes per second. Units scale by powers of 1024, so DL:1.5MiB is 1.5 × 1048576 = 1572864 and
// DL:1.25GiB is 1342177280.
TEST(Aria2Output, ProgressLinesGivePercentAndSpeed) {
  struct Case {
    const char* line;
    bool matches;
    int percent;
    std::uint64_t speed;
  } cases[] = {
      {"[#2089b0 1.2MiB/33MiB(3%) CN:5 DL:1.5MiB ETA:20s]", true, 3, 1572864},
      {"[#2089b0 400KiB/33MiB(1%) CN:1 DL:2KiB ETA:4m51s]", true, 1, 2048},
      {" *** [#aa 1GiB/2GiB(50%) CN:5 DL:1.25GiB ETA:1s] padding", true, 50, 1342177280},
      {"[#aa 10B/20B(50%) CN:1 DL:300B ETA:1s]", true, 50, 307200},  // any other unit counts as KiB
      // The last readout of a download has no ETA field and is not a progress line.
      {"[#2089b0 33MiB/33MiB(99%) CN:1 DL:1.5MiB]", false, 0, 0},
      {"(OK):download completed.", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto progress = parseAria2Progress(c.line);
    ASSERT_EQ(progress.has_value(), c.matches);
    if (!c.matches) continue;
    EXPECT_EQ(progress->percent, c.percent);
    EXPECT_EQ(progress->speed, c.speed);
  }
  // The completion text is found after other text on the line, and an error status is not a
  // completion.
  EXPECT_TRUE(isAria2Completion("Status Legend:\x20(OK):download completed."));
  EXPECT_FALSE(isAria2Completion("(ERR):error occurred."));
}

// parseAria2Problem keeps an HTTP status or the message after the error code, and gives nothing
// for a line that only names an address. parseAria2WriteFailure gives only the cause of a failed
// write.
TEST(Aria2Output, ErrorLinesSayWhatWentWrong) {
  // Lines of aria2c's error trace as it prints them.
  struct Case {
    const char* line;
    std::optional<std::string> problem;
    std::optional<std::string> writeFailure;
  } cases[] = {
      {"  -> [HttpSkipResponseCommand.cc:239] errorCode=22 The response status is not successful. status=503",
       "HTTP 503", std::nullopt},
      {"  -> [SocketCore.cc:1019] errorCode=1 Connection refused", "Connection refused", std::nullopt},
      {"Exception: [AbstractCommand.cc:403] errorCode=22 URI=https://h.example/f.zip", std::nullopt, std::nullopt},
      {"Exception: [AbstractDiskWriter.cc:459] errNum=27 errorCode=17 Failed to write into the file /d/f.zip, "
       "cause: File too large",
       "Failed to write into the file /d/f.zip, cause: File too large", "File too large"},
      {"[#2089b0 1.2MiB/33MiB(3%) CN:5 DL:1.5MiB ETA:20s]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parseAria2Problem(c.line), c.problem);
    EXPECT_EQ(parseAria2WriteFailure(c.line), c.writeFailure);
  }
}

TEST(Aria2Output, EngineReportsSampleLinesAsProgress) {
  test::EngineRecorder recorder;
  // Built without a program folder, since only parseLine is used. parseLine reports progress
  // through the recorder and returns true only for the completion line.
  CAria2Download engine(&recorder, &recorder);
  CAria2Download::Job job;
  job.name = "/games/pkg.zip";
  EXPECT_FALSE(engine.parseLine("[#2089b0 1.2MiB/33MiB(3%) CN:5 DL:1.5MiB ETA:20s]", job));
  EXPECT_FALSE(engine.parseLine("[#2089b0 400KiB/33MiB(1%) CN:1 DL:2KiB ETA:4m51s]", job));
  // Completion sends no report by itself: the reports stay empty and only the two progress
  // readouts were recorded.
  EXPECT_TRUE(engine.parseLine("(OK):download completed.", job));
  auto progress = recorder.progress();
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].percent, 3);
  EXPECT_EQ(progress[0].speed, 1572864);
  EXPECT_EQ(progress[0].name, "/games/pkg.zip");
  EXPECT_EQ(progress[1].percent, 1);
  EXPECT_EQ(progress[1].speed, 2048);
  EXPECT_TRUE(recorder.reports().empty());
}

TEST(Aria2Output, LinesAreCutAtEveryLineEndAndJoinedAcrossBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
  } cases[] = {
      {"line split across two reads",
       {"[#2089b0 1.2MiB/33MiB(3", "%) CN:5 DL:1.5MiB ETA:20s]\n"},
       {"[#2089b0 1.2MiB/33MiB(3%) CN:5 DL:1.5MiB ETA:20s]"}},
      {"carriage returns of a terminal", {"\r[#a 1B/2B(1%) CN:1 DL:1KiB ETA:1s]\r[#a 1B/2B(2%) CN:1 DL:1KiB ETA:1s]\r"},
       {"[#a 1B/2B(1%) CN:1 DL:1KiB ETA:1s]", "[#a 1B/2B(2%) CN:1 DL:1KiB ETA:1s]"}},
      {"CR LF and empty lines dropped", {"one\r\n\r\ntwo\n"}, {"one", "two"}},
      {"line split over three reads", {"ab", "cd", "ef\rg"}, {"abcdef"}},
      {"line end as the first byte of the next read", {"abc", "\ndef\n"}, {"abc", "def"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // The splitter calls back once per complete line. A carriage return or a line feed ends a
    // line, and empty lines are dropped. Text after the last line end waits for the next block,
    // which is why "g" in the three-read case is never delivered.
    Aria2LineSplitter splitter([&](const std::string& line) { lines.push_back(line); });
    for (const auto& block : c.blocks) splitter.feed(block);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(Aria2Output, CommandLineHoldsThePiecesAsSeparateArguments) {
  // commandLine splits the target into the -d folder and the -o file name, so a space in either
  // stays inside one argument.
  const auto args = CAria2Download::commandLine("/tmp/some dir/pkg.zip", "https://example.test/a b.zip");
  // The first argument is the program name the engine runs under, not aria2c.
  std::vector<std::string> expected{"ReviravirEzorid.exe", "-d", "/tmp/some dir"};
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3), expected);
  auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  EXPECT_TRUE(has("--user-agent=Downloader/1.0"));
  EXPECT_TRUE(has("-c"));
  EXPECT_TRUE(has("--enable-color=false"));
  // Pieces in order, written straight to the file: what the hashing during the download follows.
  EXPECT_TRUE(has("--stream-piece-selector=inorder"));
  EXPECT_TRUE(has("--disk-cache=0"));
  auto o = std::find(args.begin(), args.end(), "-o");
  ASSERT_NE(o, args.end());
  EXPECT_EQ(*(o + 1), "pkg.zip");
  auto x = std::find(args.begin(), args.end(), "-x");
  ASSERT_NE(x, args.end());
  EXPECT_EQ(*(x + 1), "5");
  // The address comes last, after every option.
  EXPECT_EQ(args.back(), "https://example.test/a b.zip");
  EXPECT_EQ(args[args.size() - 2], "--");  // the address is never read as an option
}

}  // namespace
}  // namespace tocata::download
