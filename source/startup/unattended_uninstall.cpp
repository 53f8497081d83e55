/*
 * Removes an installation from the command line: the folder is turned from UTF-8 into a
 * file-system path, handed to app::uninstall, and the result's status is mapped to an exit code. A
 * refusal (not an installation, or one in use) prints only its error. Otherwise what was removed,
 * the details, the problems and the files left alone are printed before the closing line.
 */
#include "startup/unattended_uninstall.h"

#include "app/exit_codes.h"
#include "app/uninstall.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "platform/file_path.h"
#include "platform/text.h"

namespace tocata::startup {

int runUninstall(const std::string& installDir, bool purge) {
  const auto folder = platform::toFileSystemPath(platform::utf8ToUtf16(installDir));
  const app::UninstallResult result = app::uninstall(folder, purge);
  // A refusal stops here with its one error line; done and incomplete both fall through to the
  // full report.
  switch (result.status) {
    case app::UninstallResult::Status::notInstallation:
      core::sayProblem(core::escapeControlChars(result.error));
      return app::kExitInvalidFolder;
    case app::UninstallResult::Status::busy:
      core::sayProblem(core::escapeControlChars(result.error));
      return app::kExitFolderBusy;
    case app::UninstallResult::Status::done:
    case app::UninstallResult::Status::incomplete:
      break;
  }
  for (const auto& line : result.removed) core::sayDetail(core::escapeControlChars(line));
  for (const auto& line : result.details) core::sayDetail(core::escapeControlChars(line));
  for (const auto& line : result.problems) core::sayProblem(core::escapeControlChars(line));
  if (!result.leftAlone.empty()) {
    std::string names;
    // Each name is quoted and joined with ", ", so {a, b} becomes "a", "b".
    for (const auto& name : result.leftAlone) names += (names.empty() ? "" : ", ") + ("\"" + name + "\"");
    core::sayNotice("left in " + core::escapeControlChars(installDir) + " what the installation did not make: " +
                    core::escapeControlChars(names));
  }
  // Incomplete returns 1 only after the whole report, so the entries that held the removal back
  // are already named.
  if (result.status == app::UninstallResult::Status::incomplete) {
    core::sayProblem("the installation in " + core::escapeControlChars(installDir) +
                     " is only partly removed; its list of what is left stays in the folder, so the same command "
                     "takes the rest away once the entries named above are dealt with");
    return app::kExitFailed;
  }
  core::sayNotice("removed the installation in " + core::escapeControlChars(installDir) +
                  (result.trashed ? " (what it made is in the trash)" : ""));
  return app::kExitOk;
}

}  // namespace tocata::startup
