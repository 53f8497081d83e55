// The unattended install's progress line with a given clock and terminal width: when it is
// redrawn, how the speed decays into "stalled", what a narrow terminal leaves out, the line that
// closes the download phase, and the whole lines of piped output.
#include "startup/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tocata::startup {
namespace {

constexpr std::uint64_t kTotal = 100'000'000;  // 100.0 MB
constexpr int kWide = 200;

class ProgressLineTest : public testing::Test {
 protected:
  ProgressLine make(ProgressMode mode) {
    return ProgressLine(mode, {[this](std::string_view bytes) { drawn.emplace_back(bytes); },
                               [this](std::string_view line) { said.emplace_back(line); }});
  }
  // The text of the last redraw, without its control sequence.
  std::string last() const {
    for (auto at = drawn.rbegin(); at != drawn.rend(); ++at) {
      if (at->rfind("\r\033[K", 0) == 0) return at->substr(4);
    }
    return {};
  }
  int redraws() const {
    int count = 0;
    for (const auto& bytes : drawn) count += bytes.rfind("\r", 0) == 0 ? 1 : 0;
    return count;
  }

  std::vector<std::string> drawn;
  std::vector<std::string> said;
};

// Columns a text takes on the terminal (UTF-8 continuation bytes take none).
std::size_t columnsOf(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The width of the bar in a line, 0 when it has none.
int barWidth(const std::string& line) {
  const auto open = line.find('[');
  if (open == std::string::npos) return 0;
  return static_cast<int>(line.find(']', open) - open - 1);
}

TEST_F(ProgressLineTest, RedrawsAtLeastOnceASecondWithoutReports) {
  ProgressLine line = make(ProgressMode::terminal);
  line.startDownload({"a.zip"}, kTotal, 10'000, kWide);
  ASSERT_EQ(redraws(), 1);
  line.download(45, 2'000'000, 10'300, kWide);
  EXPECT_EQ(redraws(), 2);
  EXPECT_EQ(line.nextTickMs(), 11'300u);
  line.tick(11'299, kWide);
  EXPECT_EQ(redraws(), 2) << "redrawn before a second passed";
  // No report for the next ten seconds: one redraw a second, each showing the time go by.
  for (std::uint64_t now = 11'300; now <= 20'300; now += 1000) {
    line.tick(now, kWide);
    EXPECT_EQ(line.nextTickMs(), now + 1000);
  }
  EXPECT_EQ(redraws(), 12);
  EXPECT_NE(last().find("stalled 0:10"), std::string::npos) << last();
}

TEST_F(ProgressLineTest, TheSpeedHoldsThenDecaysAndTheLineSaysStalled) {
  ProgressLine line = make(ProgressMode::terminal);
  line.startDownload({"a.zip"}, kTotal, 0, kWide);
  // 50 % of the download phase, 1 MB/s: 50 MB left.
  line.download(45, 1'000'000, 1000, kWide);
  const struct {
    std::uint64_t now;
    const char* speed;
    const char* eta;  // or how long it has stalled
  } cases[] = {
      {1000, "1.0 MB/s", "ETA 0:50"},         // as reported
      {2000, "1.0 MB/s", "ETA 0:50"},         // held for a second
      {3000, "500.0 KB/s", "ETA 1:40"},       // then spread over the quiet time
      {5000, "250.0 KB/s", "ETA 3:20"},
      {6000, "0 B/s", "stalled 0:05"},        // five seconds without a byte
      {65'000, "0 B/s", "stalled 1:04"},
      {3'700'000, "0 B/s", "stalled 1:01:39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    line.tick(c.now, kWide);
    EXPECT_NE(last().find(std::string("  ") + c.speed + "  " + c.eta + "  "), std::string::npos) << last();
  }
  // Bytes again: the stall is over.
  line.download(46, 300'000, 3'700'500, kWide);
  EXPECT_EQ(last().find("stalled"), std::string::npos) << last();
  EXPECT_NE(last().find("300.0 KB/s"), std::string::npos) << last();
}

TEST_F(ProgressLineTest, StalledCountsFromTheStartAndNeverWhenAllIsIn) {
  ProgressLine line = make(ProgressMode::terminal);
  // No byte since the pass began: the speed is unknown, then the pass is stalled.
  line.startDownload({"a.zip"}, kTotal, 0, kWide);
  line.tick(1000, kWide);
  EXPECT_NE(last().find("--.- KB/s  ETA --:--"), std::string::npos) << last();
  line.tick(5000, kWide);
  EXPECT_NE(last().find("stalled 0:05"), std::string::npos) << last();
  // A report that brings no speed and no new percentage is no byte: still stalled.
  line.download(0, 0, 6000, kWide);
  EXPECT_NE(last().find("stalled 0:06"), std::string::npos) << last();
  // Every file is in (the check runs): nothing more is expected, so nothing stalls.
  line.download(90, 0, 7000, kWide);
  line.tick(60'000, kWide);
  EXPECT_EQ(last().find("stalled"), std::string::npos) << last();
  // A new pass after a restart starts the watch again.
  line.startDownload({"a.zip"}, kTotal, 100'000, kWide);
  line.tick(104'000, kWide);
  EXPECT_EQ(last().find("stalled"), std::string::npos) << last();
  line.tick(105'000, kWide);
  EXPECT_NE(last().find("stalled 0:05"), std::string::npos) << last();
}

TEST_F(ProgressLineTest, ANarrowTerminalNarrowsTheBarBeforeLeavingOutSpeedAndTimeLeft) {
  struct Seen {
    int bar;
    bool overall, bytes, speed, eta;
  };
  const auto seen = [](const std::string& text) {
    return Seen{barWidth(text), text.find("(overall") != std::string::npos, text.find(" / ") != std::string::npos,
                text.find("/s") != std::string::npos, text.find("stalled") != std::string::npos};
  };
  // Every width from wide to the narrowest: the line fits, and what is left out goes in order.
  Seen before{ProgressLine::kBarWidth, true, true, true, true};
  for (int columns = 160; columns >= 10; --columns) {
    SCOPED_TRACE(columns);
    drawn.clear();
    ProgressLine line = make(ProgressMode::terminal);
    line.startDownload({"a.zip"}, kTotal, 0, columns);
    line.download(45, 1'000'000, 1000, columns);
    line.tick(9000, columns);
    const std::string text = last();
    EXPECT_LT(columnsOf(text), static_cast<std::size_t>(std::max(columns, 20))) << text;
    const Seen now = seen(text);
    EXPECT_LE(now.bar, before.bar);
    // Nothing comes back as the terminal narrows, and what goes, goes in order.
    EXPECT_TRUE(!now.overall || before.overall);
    EXPECT_TRUE(!now.bytes || before.bytes);
    EXPECT_TRUE(!now.speed || before.speed);
    EXPECT_TRUE(!now.eta || before.eta);
    // The bar narrows first; each part goes only after the one before it.
    const bool narrowed = now.bar > ProgressLine::kNarrowestBar && now.bar < ProgressLine::kBarWidth;
    EXPECT_TRUE(!narrowed || (now.overall && now.bytes && now.speed && now.eta)) << text;
    EXPECT_TRUE(now.bar == 0 || (now.bytes && now.speed && now.eta)) << text;
    EXPECT_TRUE(now.overall || now.bar <= ProgressLine::kNarrowestBar) << text;
    EXPECT_TRUE(now.bytes || now.bar == 0) << text;
    EXPECT_TRUE(now.speed || !now.bytes) << text;
    EXPECT_TRUE(now.eta || !now.speed) << text;
    before = now;
  }
  // Every stage was passed through on the way down.
  EXPECT_FALSE(before.eta);
  // A few widths exactly.
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {200, "download  50% [##########          ]  50.0 MB / 100.0 MB  0 B/s  stalled 0:08  (overall 45%)"},
      {80, "download  50% [###    ]  50.0 MB / 100.0 MB  0 B/s  stalled 0:08  (overall 45%)"},
      {60, "download  50%  50.0 MB / 100.0 MB  0 B/s  stalled 0:08"},
      {40, "download  50%  0 B/s  stalled 0:08"},
      {30, "download  50%  stalled 0:08"},
  };
  for (const auto& c : cases) {
    drawn.clear();
    ProgressLine line = make(ProgressMode::terminal);
    line.startDownload({"a.zip"}, kTotal, 0, c.columns);
    line.download(45, 1'000'000, 1000, c.columns);
    line.tick(9000, c.columns);
    EXPECT_EQ(last(), c.line) << c.columns;
  }
}

TEST_F(ProgressLineTest, TheInstallLineNamesItsStepAndCutsItLast) {
  ProgressLine line = make(ProgressMode::terminal);
  line.startDownload({"Setup.exe"}, kTotal, 0, kWide);
  line.install(90, 1000, kWide);
  line.installStep(app::InstallStep::setupProgram, "Setup.exe", 1000, kWide);
  line.install(93, 1100, kWide);
  EXPECT_EQ(last(), "install   30% [######              ]  setup program Setup.exe  (overall 93%)");
  // A name from the release documents shows its control characters escaped.
  line.installStep(app::InstallStep::unpacking, "q9\x1b[2J.zip", 1200, kWide);
  line.install(97, 1300, kWide);
  EXPECT_EQ(last().find('\x1b'), std::string::npos) << last();
  EXPECT_NE(last().find("unpacking q9"), std::string::npos) << last();
  line.installStep(app::InstallStep::launchers, "", 1400, kWide);
  EXPECT_NE(last().find("  launchers  (overall 97%)"), std::string::npos) << last();
  // Narrow: the bar goes, then the overall figure, then the step is cut.
  line.install(100, 1500, 40);
  EXPECT_EQ(last(), "install  100% [#####]  launchers");
  line.install(100, 1600, 24);
  EXPECT_EQ(last(), "install  100%  launcher");
}

TEST_F(ProgressLineTest, TheDownloadPhaseEndsWithWhatWasFetchedHowMuchAndHowLong) {
  const struct {
    std::vector<std::string> files;
    std::uint64_t ms;
    const char* said;
  } cases[] = {
      {{"Setup.exe", "q9-2.0.zip"}, 42'300, "fetched Setup.exe and q9-2.0.zip: 100.0 MB in 42.3 s"},
      {{"a", "b", "c"}, 75'000, "fetched a, b and c: 100.0 MB in 1:15"},
      {{"Setup.exe"}, 3'725'000, "fetched Setup.exe: 100.0 MB in 1:02:05"},
  };
  for (const auto& c : cases) {
    drawn.clear();
    said.clear();
    ProgressLine line = make(ProgressMode::terminal);
    line.startDownload(c.files, kTotal, 1000, kWide);
    // A restart of the pass keeps the phase's clock.
    line.startDownload(c.files, kTotal, 2000, kWide);
    line.download(90, 0, 1000 + c.ms, kWide);
    line.install(90, 1000 + c.ms, kWide);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], c.said);
    // The download line was ended before the line was said, and the install line follows.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[drawn.size() - 2], "\n");
    EXPECT_EQ(last().rfind("install ", 0), 0u) << last();
  }
}

TEST_F(ProgressLineTest, ABrokenLineIsDrawnAgainAndAnEndedOneIsNot) {
  ProgressLine line = make(ProgressMode::terminal);
  line.startDownload({"a.zip"}, kTotal, 0, kWide);
  line.download(10, 1000, 300, kWide);
  // A message is about to be said: the line ends, and the next tick draws it again at once.
  line.breakLine();
  EXPECT_EQ(drawn.back(), "\n");
  EXPECT_EQ(line.nextTickMs(), 300u);
  line.tick(400, kWide);
  EXPECT_EQ(drawn.back().rfind("\r\033[K", 0), 0u);
  line.end();
  const std::size_t before = drawn.size();
  line.tick(10'000, kWide);
  EXPECT_EQ(line.nextTickMs(), std::nullopt);
  EXPECT_EQ(drawn.size(), before) << drawn.back();
}

TEST_F(ProgressLineTest, ADumbTerminalCoversTheLongerLineWithBlanks) {
  ProgressLine line = make(ProgressMode::dumbTerminal);
  line.startDownload({"a.zip"}, kTotal, 0, kWide);
  line.download(45, 1'000'000, 1000, kWide);
  const std::string longer = drawn.back();
  line.download(45, 1'000'000, 1300, 40);
  const std::string shorter = drawn.back();
  EXPECT_EQ(longer.find('\033'), std::string::npos);
  EXPECT_EQ(shorter.find('\033'), std::string::npos);
  EXPECT_EQ(shorter.size(), longer.size()) << "the blanks cover the longer line";
  EXPECT_EQ(shorter.back(), ' ');
}

TEST_F(ProgressLineTest, PipedOutputSaysOneLinePerPercentEachStepAndAStall) {
  ProgressLine line = make(ProgressMode::piped);
  line.startDownload({"Setup.exe", "q9.zip"}, kTotal, 0, kWide);
  // Reports every 300 ms; several fall within one percent of the phase.
  const int overall[] = {0, 0, 1, 1, 1, 2, 45, 45};
  std::uint64_t now = 0;
  for (int figure : overall) line.download(figure, 1000, now += 300, kWide);
  line.tick(now + 4999, kWide);
  line.tick(now + 5000, kWide);
  line.tick(now + 9000, kWide);
  line.download(89, 1000, now + 10'000, kWide);
  line.download(90, 0, now + 10'300, kWide);
  line.install(90, now + 10'300, kWide);
  line.installStep(app::InstallStep::setupProgram, "Setup.exe", now + 10'300, kWide);
  line.install(92, now + 10'400, kWide);
  line.install(95, now + 10'500, kWide);
  line.installStep(app::InstallStep::unpacking, "q9.zip", now + 10'500, kWide);
  line.install(100, now + 10'600, kWide);
  line.installStep(app::InstallStep::launchers, "", now + 10'700, kWide);
  line.install(100, now + 10'800, kWide);
  line.end();
  const std::vector<std::string> expected{
      "download 0%",
      "download 1%",
      "download 2%",
      "download 50%",
      "download stalled at 50%: no data for 5 s; waiting for the server",
      "download 98%",
      "download 100%",
      "fetched Setup.exe and q9.zip: 100.0 MB in 12.7 s",
      "install 0%",
      "install 0% (setup program Setup.exe)",
      "install 20% (setup program Setup.exe)",
      "install 50% (setup program Setup.exe)",
      "install 50% (unpacking q9.zip)",
      "install 100% (unpacking q9.zip)",
      "install 100% (launchers)",
  };
  EXPECT_EQ(said, expected);
  EXPECT_TRUE(drawn.empty()) << "no control sequence in piped output";
}

TEST_F(ProgressLineTest, QuietShowsNothing) {
  ProgressLine line = make(ProgressMode::none);
  line.startDownload({"a.zip"}, kTotal, 0, kWide);
  line.download(45, 1000, 300, kWide);
  line.tick(60'000, kWide);
  line.install(95, 61'000, kWide);
  line.end();
  EXPECT_TRUE(drawn.empty());
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(line.nextTickMs(), std::nullopt);
}

}  // namespace
}  // namespace tocata::startup
