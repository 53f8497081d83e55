/*
 * Sets GIO's "trusted" metadata on a launcher by running gio as a child process under a time
 * limit. The result tells apart gio missing from PATH, the mark set, and any other outcome.
 */
#include "system/launcher_trust.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/child_process.h"
#include "platform/program_path.h"
#include "platform/file_path.h"

namespace tocata::system {

TrustMark markLauncherTrusted(const std::filesystem::path& launcher, std::chrono::milliseconds timeLimit) {
  const auto gio = platform::findProgramOnPath("gio");
  if (gio.empty()) return TrustMark::noGio;
  std::error_code ec;
  // A path that cannot be made absolute is never handed to gio.
  const auto file = std::filesystem::absolute(launcher, ec);
  if (ec) return TrustMark::failed;

  platform::ChildProcess child;
  platform::ChildOptions options;
  options.output = platform::ChildOutput::discarded;
  // Its own session: a kill also ends a session service gio may have started and waits on.
  options.ownSession = true;
  std::string error;
  if (!child.start(gio, {"gio", "set", platform::pathToNarrow(file), "metadata::trusted", "true"}, options, error)) {
    return TrustMark::failed;
  }
  // The limit is passed as a whole number of milliseconds.
  const std::optional<int> code = child.waitFor(static_cast<int>(timeLimit.count()));
  if (!code) {
    // Waiting after the kill reaps the child, so it does not stay behind as a zombie.
    child.kill();
    child.wait();
    return TrustMark::failed;
  }
  // Any non-zero exit code counts as failed.
  return *code == 0 ? TrustMark::marked : TrustMark::failed;
}

}  // namespace tocata::system
