// What tocata-installer --silent shows of its progress, as a user sees it: on a terminal (a
// pseudo-terminal the test reads) the line goes on being redrawn while a server sends nothing and
// says "stalled"; piped, every line carries the program's prefix, one per whole percent, and the
// installation's steps are named.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/release_server.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// A pseudo-terminal of a given width: a program started with its secondary side as standard
// error sees a terminal, and what it writes is read here from the primary side.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(unsigned short columns) {
    primary_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (primary_ < 0 || ::grantpt(primary_) != 0 || ::unlockpt(primary_) != 0) return;
    const char* name = ::ptsname(primary_);
    if (name == nullptr) return;
    secondary_ = name;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ::ioctl(primary_, TIOCSWINSZ, &size);
  }
  ~PseudoTerminal() {
    if (primary_ >= 0) ::close(primary_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The path a program opens as its terminal; empty when none could be made.
  const std::string& secondary() const { return secondary_; }

  // Everything written so far. Reading also keeps the terminal's buffer from filling, which
  // would hold the writer.
  const std::string& output() {
    char buffer[4096];
    for (;;) {
      pollfd ready{primary_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) break;
      const ssize_t got = ::read(primary_, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the last writer has closed it
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    return output_;
  }

 private:
  int primary_ = -1;
  std::string secondary_;
  std::string output_;
};

// The texts of the redraws of a line drawn in place ("\r\033[K" then the line).
std::vector<std::string> redraws(const std::string& output) {
  std::vector<std::string> lines;
  const std::string mark = "\r\033[K";
  for (std::size_t at = output.find(mark); at != std::string::npos;) {
    const std::size_t from = at + mark.size();
    const std::size_t next = output.find_first_of("\r\n", from);
    lines.push_back(output.substr(from, next == std::string::npos ? std::string::npos : next - from));
    at = output.find(mark, from);
  }
  return lines;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits for the program's end while reading what it writes to the terminal (a full terminal
// would hold it up); a program that does not end is killed and `otherwise` reported.
int waitReading(PseudoTerminal& terminal, int pid, const char* otherwise) {
  int status = 0;
  if (!waitUntil([&] {
        terminal.output();
        return ::waitpid(pid, &status, WNOHANG) == pid;
      })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << otherwise;
  }
  return status;
}

TEST(Progress, OnATerminalTheLineGoesOnBeingRedrawnAndSaysStalledWhileNoByteComes) {
  ReleaseServer release;
  ScratchDir scratch;
  // The platform's setup program comes whole; the game package stops after 64 KiB and sends
  // nothing more for an hour.
  release.serve(nlohmann::json::object());
  nlohmann::json game;
  game["file"] = (release.mirror().www() / "files" / release.gameName()).string();
  game["stall_after_bytes"] = 65536;
  game["stall_seconds"] = 3600;
  release.server().addRoutes(nlohmann::json{{"/files/" + release.gameName(), game}}.dump());

  constexpr unsigned short kColumns = 72;
  PseudoTerminal terminal(kColumns);
  ASSERT_FALSE(terminal.secondary().empty()) << "no pseudo-terminal";
  std::vector<std::string> argv{installerWithEngines(scratch / "program", Engines::segmented).string()};
  for (const auto& a : silentInstallArguments(scratch / "arenaplay", {"--no-launch"})) argv.push_back(a);
  std::vector<std::string> env = privateDesktop(scratch / "home");
  env.push_back(release.mirror().deploymentVariable());
  env.emplace_back("TERM=xterm");
  const int pid = spawnProgram(argv, {{}, terminal.secondary(), env});
  ASSERT_GT(pid, 0);

  // Redraws that say how long the download has stalled, each a different time: the line is
  // drawn again and again with no byte coming.
  const auto stalledRedraws = [&] {
    std::set<std::string> seen;
    for (const auto& line : redraws(terminal.output())) {
      if (line.find("stalled") != std::string::npos) seen.insert(line);
    }
    return seen;
  };
  const bool seen = waitUntil([&] { return stalledRedraws().size() >= 3; });
  // No byte came in the meantime: the server still holds the package's answer in its stall.
  const int stalling = release.server().stalled();
  ::kill(pid, SIGINT);
  const int status = waitReading(terminal, pid, "the stop did not end the run");
  const std::string output = terminal.output();
  ASSERT_TRUE(seen) << "no redraw said the download stalled:\n" << output;
  EXPECT_GT(stalling, 0) << "the server's stall had ended";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << "\n" << output;
  for (const auto& line : stalledRedraws()) {
    std::printf("redrawn: %s\n", line.c_str());
    EXPECT_EQ(line.rfind("download ", 0), 0u) << line;
    EXPECT_NE(line.find("0 B/s"), std::string::npos) << "the speed did not fall to 0: " << line;
    // What came before the stall is shown during it, not what the last report before it said.
    EXPECT_EQ(line.find(" 0 B / "), std::string::npos) << "the bytes before the stall are not shown: " << line;
  }
  // Every redraw fits the terminal's width, so "\r" takes the whole line back.
  for (const auto& line : redraws(output)) EXPECT_LT(line.size(), kColumns) << line;
  // The stop's message starts on a line of its own.
  EXPECT_NE(output.find("\r\ntocata-installer: interrupted"), std::string::npos) << output;
}

// With --verbose the worker's details (each download, each unpacked entry) come from other
// threads while the line is drawn in place: each starts on a line of its own.
TEST(Progress, OnATerminalEveryMessageStartsALineOfItsOwn) {
  ReleaseServer release;
  ScratchDir scratch;
  release.serve({{"rate_bytes_per_second", 400000}});
  PseudoTerminal terminal(100);
  ASSERT_FALSE(terminal.secondary().empty()) << "no pseudo-terminal";
  std::vector<std::string> argv{installerWithEngines(scratch / "program", Engines::segmented).string()};
  for (const auto& a : silentInstallArguments(scratch / "arenaplay", {"--no-launch", "--verbose"})) argv.push_back(a);
  std::vector<std::string> env = privateDesktop(scratch / "home");
  env.push_back(release.mirror().deploymentVariable());
  env.emplace_back("TERM=xterm");
  const int pid = spawnProgram(argv, {{}, terminal.secondary(), env});
  ASSERT_GT(pid, 0);
  const int status = waitReading(terminal, pid, "the installation did not end");
  const std::string output = terminal.output();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
  int messages = 0;
  for (std::size_t at = output.find("tocata-installer: "); at != std::string::npos;
       at = output.find("tocata-installer: ", at + 1)) {
    ++messages;
    EXPECT_TRUE(at == 0 || output[at - 1] == '\n') << "a message continues a line: ..."
                                                    << output.substr(at >= 80 ? at - 80 : 0, 160);
  }
  EXPECT_GT(messages, 3) << output;
}

TEST(Progress, PipedEachLineCarriesThePrefixOnePerPercentAndTheStepsAreNamed) {
  ReleaseServer release;
  ScratchDir scratch;
  // A slow server, so the download takes a few seconds and many reports.
  release.serve({{"rate_bytes_per_second", 400000}});
  std::vector<std::string> env = privateDesktop(scratch / "home");
  env.push_back(release.mirror().deploymentVariable());
  env.emplace_back("TERM=xterm");
  const RunResult r = runProgram(installerWithEngines(scratch / "program", Engines::segmented),
                                 silentInstallArguments(scratch / "arenaplay", {"--no-launch"}), env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << "control characters in piped output";
  std::vector<int> percents;
  std::set<std::string> said;
  for (const auto& line : linesOf(r.err)) {
    ASSERT_EQ(line.rfind("tocata-installer: ", 0), 0u) << line;
    const std::string text = line.substr(18);
    said.insert(text);
    int percent = -1;
    char sign = 0;
    if (text.rfind("download ", 0) == 0 && std::sscanf(text.c_str(), "download %d%c", &percent, &sign) == 2 &&
        sign == '%') {
      percents.push_back(percent);
    }
  }
  // One line per whole percent: each figure once, rising, up to the whole.
  ASSERT_GE(percents.size(), 3u) << r.err;
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]) << r.err;
  EXPECT_EQ(percents.back(), 100) << r.err;
  // What was fetched, how much, in what time.
  const auto fetched = std::find_if(said.begin(), said.end(), [](const std::string& text) { return text.rfind("fetched ", 0) == 0; });
  ASSERT_NE(fetched, said.end()) << r.err;
  for (const std::string& part : {release.setupName(), release.gameName(), std::string(" MB in ")}) {
    EXPECT_NE(fetched->find(part), std::string::npos) << part << ": " << *fetched;
  }
  // The installation's steps by name.
  for (const std::string& step : {"(setup program " + release.setupName() + ")", "(unpacking " + release.gameName() + ")",
                                 std::string("(launchers)")}) {
    EXPECT_NE(r.err.find(step), std::string::npos) << step << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("tocata-installer: install 100%"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tocata::test
