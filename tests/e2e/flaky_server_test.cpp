// tocata-installer --silent against a flaky server: the local mirror's documents name release
// files served by the scriptable test server (tools/testserver), which meets requests with
// seeded random faults (connection resets, stalls, error statuses, slow drips) or stalls them
// outright. The install finishes with the right files, or ends with exit 7 and a clear line after
// the documented retries; Ctrl-C ends a stalled transfer of every engine promptly, keeping what
// was fetched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"
#include "support/release_server.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

void expectInstalled(const fs::path& dir, const RunResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "Platform.exe"));
  EXPECT_TRUE(fs::exists(dir / "Games" / "q9" / "2.0" / "game" / "Editor.exe"));
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << "a fault reached a file's content:\n" << r.err;
}

TEST(FlakyServer, EachKindOfFaultStillEndsWithTheRightFiles) {
  ReleaseServer release;
  ScratchDir scratch;
  // The first three requests of each file meet a fault of a kind picked at random, at a random
  // point of the body: within the retries of the default budget (docs/downloads.md), so every
  // run must finish. A fault that spoiled a file's bytes would show as a damaged download; a
  // stall or a drip that held the transfer would show as a hang.
  struct Case {
    const char* what;
    std::vector<std::string> kinds;
    int seed;
    Engines engines;
    const char* client;  // the User-Agent of the engine that brings the files
    nlohmann::json route = nlohmann::json::object();
  };
  const Case cases[] = {
      {"resets", {"reset"}, 11, Engines::external, "Downloader/1.0"},
      {"stalls", {"stall"}, 12, Engines::external, "Downloader/1.0"},
      {"error statuses", {"status"}, 13, Engines::external, "Downloader/1.0"},
      {"drips", {"drip"}, 14, Engines::external, "Downloader/1.0"},
      {"all four, segmented downloader", {"reset", "stall", "status", "drip"}, 15, Engines::segmented, "Downloader/1.0"},
      {"all four, external program", {"reset", "stall", "status", "drip"}, 16, Engines::external, "Downloader/1.0"},
      // The external program refused (403 to its User-Agent): the engine chain hands both files
      // to the SDK.
      {"all four, SDK", {"reset", "stall", "status", "drip"}, 17, Engines::externalAndSdk, "HalyardOrbit/1.0",
       onlyTheSdk()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = scratch / std::to_string(&c - cases);
    nlohmann::json route = c.route;
    route["faults"] = {{"seed", c.seed},       {"probability", 1.0},  {"requests", 3},
                       {"kinds", c.kinds},     {"stall_seconds", 1.5}, {"drip_seconds", 2}};
    release.serve(route);
    std::vector<std::string> env = privateDesktop(folder / "home");
    env.push_back(release.mirror().deploymentVariable());
    const auto began = std::chrono::steady_clock::now();
    const RunResult r = runProgram(installerWithEngines(folder / "program", c.engines),
                                   silentInstallArguments(folder / "arenaplay", {"--no-launch"}), env);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("flaky server, %s: exit %d after %lld ms, %d + %d requests\n", c.what, r.exitCode,
                static_cast<long long>(ms.count()), release.fileRequests(release.setupName()),
                release.fileRequests(release.gameName()));
    expectInstalled(folder / "arenaplay", r);
    EXPECT_GT(release.fileRequests(release.gameName(), c.client), 0) << "not the engine meant";
  }
}

TEST(FlakyServer, AServerThatAlwaysFailsEndsTheInstallAfterItsRetries) {
  ReleaseServer release;
  ScratchDir scratch;
  // Every answer is an error status: each round of retries ends, the install starts again
  // --retries times, then gives up with exit 7, a clear line, nothing installed and nothing left
  // of the downloads it never received.
  const struct {
    const char* what;
    Engines engines;
    int retries;
  } cases[] = {{"segmented downloader", Engines::segmented, 1}, {"external program", Engines::external, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = scratch / std::to_string(&c - cases);
    release.serve({{"faults", {{"probability", 1.0}, {"kinds", {"status"}}}}});
    std::vector<std::string> env = privateDesktop(folder / "home");
    env.push_back(release.mirror().deploymentVariable());
    const RunResult r =
        runProgram(installerWithEngines(folder / "program", c.engines),
                   silentInstallArguments(folder / "arenaplay", {"--no-launch", "--retries", std::to_string(c.retries)}),
                   env);
    EXPECT_EQ(r.exitCode, 7) << r.err;
    int rounds = 0;
    for (std::size_t at = r.err.find("trying again"); at != std::string::npos; at = r.err.find("trying again", at + 1)) {
      ++rounds;
    }
    EXPECT_EQ(rounds, c.retries) << r.err;
    // The last line names the host and what it answered.
    const std::string last = r.err.substr(r.err.rfind("tocata-installer: "));
    EXPECT_NE(last.find("could not be finished (127.0.0.1: HTTP 5"), std::string::npos) << last;
    EXPECT_EQ(r.err.find("installed into"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder / "arenaplay" / "Platform.exe"));
    EXPECT_FALSE(fs::exists(folder / "home" / "data" / "applications")) << "launchers for an install that failed";
    // Each round ends after three times the engine's connections (at most three segments of a
    // file this small) plus two losses, each met by at most one request and the engine's own few
    // retries: a bound that only an engine retrying without end would pass.
    const int setup = release.fileRequests(release.setupName());
    const int game = release.fileRequests(release.gameName());
    EXPECT_GT(setup + game, 0);
    EXPECT_LE(setup + game, (c.retries + 1) * (3 * 3 + 2) * 6) << "requests for a file the server always refused";
    EXPECT_TRUE(setup == 0 || game == 0) << "the second file was tried before the first came";
  }
}

// Process ids whose command line names `text` (a helper program started for a download there).
std::vector<int> processesNaming(const std::string& text) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = readFile(entry.path() / "cmdline");
    for (char& ch : line) {
      if (ch == '\0') ch = ' ';
    }
    if (line.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Answers for `path` that the server will stall: GET requests meant for the body (those the
// route's required headers let through) asking for more than the `stallAfter` bytes sent before
// the stall. A probe for a byte or two ends before it.
int answersThatStall(const nlohmann::json& requests, const std::string& path, const nlohmann::json& route,
                     std::uint64_t fileSize, std::uint64_t stallAfter) {
  const auto lower = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  };
  // Header names in any case, as HTTP has them.
  const auto headerOf = [&](const nlohmann::json& headers, const std::string& name) {
    for (const auto& [key, value] : headers.items()) {
      if (lower(key) == lower(name)) return value.get<std::string>();
    }
    return std::string();
  };
  const nlohmann::json required = route.value("require_headers", nlohmann::json::object());
  int count = 0;
  for (const auto& request : requests) {
    if (request["method"] != "GET" || request["path"] != path) continue;
    const auto& headers = request["headers"];
    bool refused = false;
    for (const auto& [name, value] : required.items()) {
      refused = refused || headerOf(headers, name) != value.get<std::string>();
    }
    if (refused) continue;
    std::uint64_t length = fileSize;
    unsigned long long first = 0, last = 0;
    const std::string range = headerOf(headers, "Range");
    if (std::sscanf(range.c_str(), "bytes=%llu-%llu", &first, &last) == 2) {
      length = last >= first ? last - first + 1 : 0;
    } else if (std::sscanf(range.c_str(), "bytes=%llu-", &first) == 1) {
      length = fileSize > first ? fileSize - first : 0;
    }
    if (length > stallAfter) ++count;
  }
  return count;
}

TEST(FlakyServer, CtrlCEndsAStalledTransferOfEachEngine) {
  ReleaseServer release;
  ScratchDir scratch;
  // The game package stops after 64 KiB of each answer and sends nothing more for an hour.
  struct Case {
    const char* engine;
    Engines engines;
    nlohmann::json route;
    std::vector<std::string> kept;  // beside the package: what lets the next run continue
  };
  const Case cases[] = {
      {"segmented", Engines::segmented, nlohmann::json::object(), {".cfg"}},
      {"external", Engines::external, nlohmann::json::object(), {".aria2"}},
      // The server refuses the external program (403 to its User-Agent), so the engine chain
      // hands the file to the SDK, which keeps no record beside the file.
      {"sdk", Engines::externalAndSdk, onlyTheSdk(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    const fs::path folder = scratch / c.engine;
    const fs::path dir = folder / "downloads" / "arenaplay";
    release.serve(nlohmann::json::object());
    nlohmann::json game = c.route;
    game["file"] = (release.mirror().www() / "files" / release.gameName()).string();
    game["stall_after_bytes"] = 65536;
    game["stall_seconds"] = 3600;
    release.server().addRoutes(nlohmann::json{{"/files/" + release.gameName(), game}}.dump());

    std::vector<std::string> argv{installerWithEngines(folder / "program", c.engines).string()};
    for (const auto& a : silentInstallArguments(dir, {"--no-launch"})) argv.push_back(a);
    std::vector<std::string> env = privateDesktop(folder / "home");
    env.push_back(release.mirror().deploymentVariable());
    const int pid = spawnProgram(argv, {{}, folder / "err", env});
    ASSERT_GT(pid, 0);
    // Until every connection of the engine to the package has stalled (the platform's setup
    // program came in full before). Failures here go on to the stop below, which ends the run.
    const std::string gamePath = "/files/" + release.gameName();
    const std::uint64_t gameSize = fs::file_size(release.mirror().www() / "files" / release.gameName());
    EXPECT_TRUE(waitUntil([&] {
      const int stalling = answersThatStall(release.server().requests(), gamePath, c.route, gameSize, 65536);
      return stalling > 0 && release.server().stalled() >= stalling;
    })) << readFile(folder / "err");
    // The engine's record of what it has (aria2c saves its own once a second) is there before
    // the stop, so the stop is seen to keep it.
    const fs::path package = dir / ".tocata-downloads" / release.gameName();
    for (const auto& suffix : c.kept) {
      EXPECT_TRUE(waitUntil([&] { return fs::exists(package.string() + suffix); })) << suffix;
    }

    const auto interrupted = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    // The stop has to reach the transfer: nothing else ends it within the hour the server
    // stalls (the engines' own low-speed limits take a minute). A run still there long after
    // the stop is ended here and counts as a failure.
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the stop did not end the stalled transfer";
      continue;
    }
    std::printf("Ctrl-C during a stalled transfer, %s engine: ended after %lld ms\n", c.engine,
                static_cast<long long>(ms.count()));
    testing::Test::RecordProperty(std::string("stopMilliseconds_") + c.engine, static_cast<int>(ms.count()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_NE(readFile(folder / "err").find("interrupted"), std::string::npos) << readFile(folder / "err");
    // What was fetched stays for the next run; no helper program goes on after the installer.
    EXPECT_TRUE(fs::exists(package));
    for (const auto& suffix : c.kept) EXPECT_TRUE(fs::exists(package.string() + suffix)) << suffix;
    // A helper the installer ended is gone at once; one it left behind would stall on for the
    // hour, or at least until its own low-speed limit after a minute.
    EXPECT_TRUE(waitUntil([&] { return processesNaming(dir.parent_path().string()).empty(); }, std::chrono::seconds(20)))
        << "a helper program outlived the installer";
  }
}

}  // namespace
}  // namespace tocata::test
