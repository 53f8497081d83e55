#pragma once
// The install controller: one per process, reached through getInstance(). It is the façade the
// window and the tools talk to; each job's logic lives in the lower layers it forwards to.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/launch_options.h"

namespace tocata::app {

class InstallMan {
 public:
  // Where the command line comes from: the process's own by default; tests give their own.
  using ArgumentSource = std::function<std::vector<std::u16string>()>;

  static InstallMan& getInstance();
  explicit InstallMan(ArgumentSource arguments);
  InstallMan(const InstallMan&) = delete;
  InstallMan& operator=(const InstallMan&) = delete;

  // The address of the platform document, the game configuration or the alternate game
  // configuration; empty when there is none. The first call parses the command line and, in
  // "qx" builds, opens the analytics session. While the command line is rejected every call
  // returns empty text, so no request is made from a half-parsed option set.
  std::string getConfigUrl(bool platformDocument, bool alternate);

  // Parses the command line if that has not happened yet and returns the option library's
  // complaint, or nothing when the command line was accepted.
  std::optional<std::string> launchOptionsError();

  // The parsed options (parsing them first if needed); empty when the command line was rejected.
  std::optional<core::LaunchOptions> launchOptions();
  std::string launchChannel();

  void setSetupFilePath(const std::u16string& path);
  core::EnvironmentRow lookupEnvironment(const std::string& key) const;

  // Fields read by the window and the system-integration code. Written on the UI thread before
  // any worker starts.
  std::u16string mapId;
  std::u16string downloadName;
  std::string environmentKey;

 private:
  void parseLaunchOptionsOnce();

  ArgumentSource arguments_;
  std::once_flag parsed_;
  std::optional<core::LaunchOptions> launchOptions_;  // written once inside parsed_
  std::string launchOptionsError_;                    // written once inside parsed_
  std::string launchChannel_;                         // written once inside parsed_
};

}  // namespace tocata::app
