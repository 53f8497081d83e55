#include "system/wine_prefix.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "platform/child_process.h"
#include "platform/file_atomic.h"
#include "platform/wine_loader.h"
#include "platform/file_path.h"

namespace tocata::system {

namespace fs = std::filesystem;

namespace {

// Written into the prefix's folder before Wine makes anything there: the folder is the
// installer's, and only such a folder is ever removed or used.
constexpr const char* kOwnMark = ".tocata-wine-prefix";
// Written into the prefix once prepare() finished it.
constexpr const char* kReadyMark = ".tocata-ready";
// Wine's menu builder would turn the Windows programs' start-menu entries, desktop links and
// file types into launchers, menus, MIME types and icons in the user's home.
constexpr const char* kNoMenuBuilder = "winemenubuilder.exe=d";

enum class RunEnd { ended, stopped, timedOut, notStarted };

// Runs `argv` (argv[0] is the program) with `environment`, its output discarded, waiting at
// most `limitMs` (negative: no limit) while `stop` is not set.
RunEnd runQuietly(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int limitMs,
                  const std::atomic<bool>* stop, int& exitCode, std::string& error) {
  platform::ChildOptions options;
  options.output = platform::ChildOutput::discarded;
  options.environment = environment;
  options.ownSession = true;
  platform::ChildProcess process;
  if (!process.start(argv.front(), argv, options, error)) return RunEnd::notStarted;
  constexpr int kCheckMs = 100;
  for (int waited = 0;; waited += kCheckMs) {
    if (auto code = process.waitFor(kCheckMs)) {
      exitCode = *code;
      return RunEnd::ended;
    }
    if (stop != nullptr && stop->load()) {
      process.terminate(1000);
      return RunEnd::stopped;
    }
    if (limitMs >= 0 && waited >= limitMs) {
      process.terminate(1000);
      return RunEnd::timedOut;
    }
  }
}

}  // namespace

WinePrefix::WinePrefix(fs::path loader, fs::path folder) : loader_(std::move(loader)), folder_(std::move(folder)) {}

std::vector<std::string> WinePrefix::environment() const {
  return {"WINEPREFIX=" + platform::pathToNarrow(folder_), std::string("WINEDLLOVERRIDES=") + kNoMenuBuilder, "WINEDEBUG=-all"};
}

bool WinePrefix::ready() const {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(folder_ / kOwnMark, ec)) &&
         fs::is_regular_file(fs::symlink_status(folder_ / kReadyMark, ec)) &&
         fs::is_regular_file(fs::symlink_status(folder_ / "system.reg", ec));
}

bool WinePrefix::prepare(std::string& error, const std::atomic<bool>* stop) const {
  if (ready()) return true;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(folder_, ec))) {
    // Something at the prefix's name that the installer did not start (a person's folder, a
    // link, a file) is never removed or used.
    if (!fs::is_directory(fs::symlink_status(folder_, ec)) ||
        !fs::is_regular_file(fs::symlink_status(folder_ / kOwnMark, ec))) {
      error = platform::pathToNarrow(folder_) + " is not a Wine folder this installer made; move it away and run again";
      return false;
    }
    // Left half-made by a stop or a failure: made afresh. remove_all follows no link (the
    // prefix's drive Z: is a link to /).
    fs::remove_all(folder_, ec);
    if (ec) {
      error = "cannot remove the unfinished Wine folder " + platform::pathToNarrow(folder_) + ": " + ec.message();
      return false;
    }
  }
  if (!fs::create_directory(folder_, ec) || !platform::writeFileAtomically(folder_ / kOwnMark, "", error)) {
    if (ec) error = "cannot make the Wine folder " + platform::pathToNarrow(folder_) + ": " + ec.message();
    return false;
  }
  std::vector<std::string> environment = this->environment();
  // Also no offer to fetch Wine's .NET and HTML engines, which would wait on a window.
  environment[1] = std::string("WINEDLLOVERRIDES=") + kNoMenuBuilder + ";mscoree,mshtml=d";
  int exitCode = -1;
  switch (runQuietly({platform::pathToNarrow(loader_), "wineboot", "--init"}, environment, -1, stop, exitCode, error)) {
    case RunEnd::notStarted:
      error = "cannot start Wine (" + platform::pathToNarrow(loader_) + "): " + error;
      return false;
    case RunEnd::stopped:
      endAll();
      error = "it was stopped while Wine prepared its folder";
      return false;
    case RunEnd::timedOut:
    case RunEnd::ended:
      break;
  }
  // Its services end on their own; the prefix's files are whole once the server has ended.
  waitUntilIdle(30000, stop);
  if (exitCode != 0 || !fs::is_regular_file(folder_ / "system.reg", ec)) {
    error = "Wine could not prepare its folder " + platform::pathToNarrow(folder_) + " (wineboot ended with exit code " +
            std::to_string(exitCode) + ")";
    return false;
  }
  // The Windows user's folders that Wine linked into the home (Desktop, Documents, Templates
  // deeper down, ...) become the prefix's own. The walk follows no link.
  std::vector<fs::path> links;
  for (auto it = fs::recursive_directory_iterator(folder_ / "drive_c" / "users", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code each;
    if (it->is_symlink(each)) links.push_back(it->path());
  }
  for (const auto& link : links) {
    std::error_code each;
    fs::remove(link, each);
    if (!each) fs::create_directory(link, each);
    if (each) {
      error = "cannot keep Wine's folder " + platform::pathToNarrow(link) + " inside its prefix: " + each.message();
      return false;
    }
  }
  if (ec) {
    error = "cannot read Wine's user folders in " + platform::pathToNarrow(folder_) + ": " + ec.message();
    return false;
  }
  if (!platform::writeFileAtomically(folder_ / kReadyMark, "ready\n", error)) return false;
  return true;
}

fs::path WinePrefix::temporaryFolder() const {
  std::error_code ec;
  for (const auto& user : fs::directory_iterator(folder_ / "drive_c" / "users", ec)) {
    if (user.path().filename() == "Public") continue;
    for (const char* relative : {"Temp", "AppData/Local/Temp"}) {
      if (fs::is_directory(user.path() / relative, ec)) return user.path() / relative;
    }
  }
  return {};
}

bool WinePrefix::waitUntilIdle(int limitMs, const std::atomic<bool>* stop) const {
  const fs::path server = platform::findWineServer(loader_);
  if (server.empty()) return false;
  int exitCode = -1;
  std::string error;
  return runQuietly({platform::pathToNarrow(server), "-w"}, environment(), limitMs, stop, exitCode, error) == RunEnd::ended;
}

void WinePrefix::endAll() const {
  const fs::path server = platform::findWineServer(loader_);
  if (server.empty()) return;
  int exitCode = -1;
  std::string error;
  // A failure leaves nothing to do: there is no server of this prefix, or it cannot be reached.
  runQuietly({platform::pathToNarrow(server), "-k"}, environment(), 10000, nullptr, exitCode, error);
}

}  // namespace tocata::system
