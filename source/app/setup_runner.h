#pragma once
// Runs the platform's own setup program silently into the installation folder and turns the
// percentage it writes into its log file into installation progress (90 to 95).
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::app {

// The setup program's switches, one argv element each, folder last and never split:
// "/S" "/NCRC" "/L=<lang>" ["/NRUN=1" ["/MLNK=1"] ["/MARN=1"] in "qx"] "/D=<folder>".
std::vector<std::u16string> setupArguments(const std::u16string& installDir, bool createPlatformShortcut,
                                           bool autoRun);

// The percentage at the start of the log text (leading blanks and a sign allowed, digits up to
// the first other character), when it lies in 0..100.
std::optional<int> parseSetupLogPercent(std::string_view text);

// Where the setup program writes its percentage: its temporary folder, the program's file name
// + ".log".
std::filesystem::path setupLogPath(const std::filesystem::path& temporaryFolder, const std::filesystem::path& setupPath);

// How a setup program that cannot run by itself (a Windows program) is run: through `loader`,
// which gets the program's path as its first argument, with `environment` ("NAME=VALUE"
// entries) added, its percentage read from `logFolder` (the program's own temporary folder as
// seen from here) instead of the private temporary folder.
struct SetupHost {
  std::filesystem::path loader;
  std::vector<std::string> environment;
  std::filesystem::path logFolder;
};

struct SetupRun {
  bool started = false;  // the program was started and has ended on its own
  int exitCode = -1;
  std::string error;     // why it did not run, for the user
  bool stopped = false;  // a stop request ended it before it finished (started is then false)
};

// How long a stopped setup program (and what it started) gets to end after SIGTERM before it is
// killed.
inline constexpr int kSetupStopGraceMs = 3000;

// Runs the program hidden with `arguments` and waits for it, reporting 90..95 from its log
// once a second and 95 at the end. Records "install_platform_success" or
// "install_platform_failed" by its exit code. The program's temporary folder ($TMPDIR) is a
// folder of this run alone (mode 0700, under the user's temporary folder), removed after the
// run: nothing another user left in the shared temporary folder can stop the run or receive
// its log. A folder that cannot be made is a failed run, never an exception.
//
// The program runs in a process group of its own. Once `stop` (when given) is set, which is
// looked at every 100 ms, the whole group gets SIGTERM and, when the program has not ended
// after kSetupStopGraceMs (or has, leaving others of its group), SIGKILL; the run is then
// `stopped`, with no event and no 95.
//
// With a `host`, the program runs through the host's loader with the host's environment and
// this process's TMPDIR; a log its program left in the host's log folder by an earlier run is
// removed first, so no old percentage is read.
SetupRun runSetupProgram(const std::filesystem::path& setupPath, const std::vector<std::u16string>& arguments,
                         const std::function<void(int)>& onInstallProgress,
                         const std::atomic<bool>* stop = nullptr, const SetupHost* host = nullptr);

}  // namespace tocata::app
