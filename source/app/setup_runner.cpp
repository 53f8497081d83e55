#include "app/setup_runner.h"

#include <cctype>

#include "analytics/installer_analytics.h"
#include "core/flavour.h"
#include "core/messages.h"
#include "platform/child_process.h"
#include "platform/link_safe_files.h"
#include "platform/private_folder.h"
#include "platform/text.h"
#include "platform/file_path.h"

namespace tocata::app {

std::vector<std::u16string> setupArguments(const std::u16string& installDir, bool createPlatformShortcut,
                                           bool autoRun) {
  std::vector<std::u16string> args{u"/S", u"/NCRC"};
  const char16_t* language = core::isProd() || core::isQ9Uat() ? u"0" : core::isEdu() ? u"2052" : u"1033";
  args.push_back(std::u16string(u"/L=") + language);
  if (core::isQx()) {
    args.emplace_back(u"/NRUN=1");
    if (createPlatformShortcut) args.emplace_back(u"/MLNK=1");
    if (autoRun) args.emplace_back(u"/MARN=1");
  }
  args.push_back(u"/D=" + installDir);
  return args;
}

std::optional<int> parseSetupLogPercent(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    digits = true;
    value = value * 10 + (text[i++] - '0');
    if (value > 1000) break;  // far out of range already; the rest cannot bring it back
  }
  if (!digits) value = 0;  // like strtol: no number reads as 0
  if (negative) value = -value;
  if (value < 0 || value > 100) return std::nullopt;
  return static_cast<int>(value);
}

std::filesystem::path setupLogPath(const std::filesystem::path& temporaryFolder, const std::filesystem::path& setupPath) {
  std::filesystem::path name = setupPath.filename();
  name += ".log";
  return temporaryFolder / name;
}

namespace {

// The first 12 bytes of the log, read without holding it open (the program keeps writing it)
// and only from a regular file at that name.
std::optional<int> readLogPercent(const std::filesystem::path& log) {
  const auto start = platform::readFileStart(log, 12);
  if (!start) return std::nullopt;
  return parseSetupLogPercent(*start);
}

}  // namespace

SetupRun runSetupProgram(const std::filesystem::path& setupPath, const std::vector<std::u16string>& arguments,
                         const std::function<void(int)>& onInstallProgress, const std::atomic<bool>* stop,
                         const SetupHost* host) {
  SetupRun run;
  if (setupPath.empty()) {
    run.error = "no setup program";
    return run;
  }
  // A fresh folder per run: no stale log reports an old percentage, and nothing another user
  // put in the shared temporary folder is in the way or receives the log.
  platform::PrivateFolder temporary;
  if (!temporary.create(platform::temporaryFolder(), "tocata-setup-", run.error)) {
    run.error = "cannot make a folder for the setup log: " + run.error;
    return run;
  }
  const bool hostLog = host != nullptr && !host->logFolder.empty();
  const std::filesystem::path log = setupLogPath(hostLog ? host->logFolder : temporary.path(), setupPath);
  if (hostLog) {
    std::error_code ec;
    std::filesystem::remove(log, ec);  // an earlier run's; one that cannot go only shows an old percentage
  }

  std::vector<std::string> argv{platform::pathToNarrow(setupPath)};
  if (host != nullptr) argv.insert(argv.begin(), platform::pathToNarrow(host->loader));
  for (const auto& a : arguments) argv.push_back(platform::utf16ToLocale(a));
  platform::ChildOptions options;
  options.output = platform::ChildOutput::discarded;
  options.environment = {"TMPDIR=" + platform::pathToNarrow(temporary.path())};
  // Wine keeps its server's socket below TMPDIR: a program run in the prefix keeps the one every
  // other run there has, so they all meet the same server (and its registry).
  if (host != nullptr) options.environment = host->environment;
  // A process group of its own: a stop of the installer, whichever signal brought it (Ctrl-C,
  // SIGTERM, a closed terminal), reaches the program and everything it started in its group
  // through terminate(), and nothing of it is left behind.
  options.ownSession = true;
  platform::ChildProcess process;
  if (!process.start(host != nullptr ? host->loader : setupPath, argv, options, run.error)) return run;
  std::string commandLine;
  for (const auto& word : argv) commandLine += (commandLine.empty() ? "" : " ") + ("\"" + word + "\"");
  core::sayDetail("started the setup program: " + commandLine);

  // The stop is looked at every 100 ms, the log once a second.
  constexpr int kStopCheckMs = 100;
  constexpr int kLogEveryChecks = 10;
  std::optional<int> exitCode;
  for (int checks = 1; !(exitCode = process.waitFor(kStopCheckMs)); ++checks) {
    if (stop != nullptr && stop->load()) {
      run.exitCode = process.terminate(kSetupStopGraceMs);
      run.stopped = true;
      run.error = "it was stopped before it finished";
      return run;
    }
    if (checks % kLogEveryChecks != 0) continue;
    if (auto percent = readLogPercent(log); percent && onInstallProgress) {
      onInstallProgress(static_cast<int>(90 + *percent * 0.05));
    }
  }
  run.started = true;
  run.exitCode = *exitCode;
  core::sayDetail("the setup program ended with exit code " + std::to_string(run.exitCode));
  analytics::track(run.exitCode == 0 ? "install_platform_success" : "install_platform_failed");
  if (onInstallProgress) onInstallProgress(95);
  return run;
}

}  // namespace tocata::app
