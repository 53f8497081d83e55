#pragma once
// The install controller: one per process, reached through getInstance(). It is the façade the
// window and the tools talk to; each job's logic lives in the lower layers it forwards to.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/release_file.h"
#include "core/environment_table.h"
#include "core/launch_options.h"
#include "net/http_header_map.h"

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

  // Fetches a small document: the body, or empty text on any failure; an empty answer is retried
  // once through HTTP DNS unless noFallback is set. Blocks up to 15 s per request.
  static std::string httpGetText(const std::string& url, const net::HttpHeaderMap& headers = {},
                                 bool noFallback = false);

  // The map request, made once at window initialisation before the configuration is loaded:
  // fills mapId, downloadName, mapImageUrl, mapIconUrl, gameEngineVersion, isQ9Map and
  // isIndependent from the map service, or clears mapId and downloadName when that fails.
  void queryMapInfo();

  // Fetches the platform release document and the game configurations while releaseFiles is
  // empty, then returns the space the installation needs: the selected files' sizes plus what
  // their download takes. Must not run while the install worker runs.
  std::uint64_t loadReleaseConfig();

  // True when every configured document produced a release file with an address and an MD5;
  // otherwise records "invalid_config" and returns false.
  bool isConfigValid();

  // Reads a platform release document into platformVersion and, when complete, appends the
  // platform's setup program to releaseFiles.
  void parsePlatformRelease(const std::string& text);

  // Fetches and reads the main (0) or alternate (1) game configuration and puts its game
  // package at the front of releaseFiles; records "get_message_api_failed" when it is malformed.
  void loadGameConfig(std::uint8_t configIndex);

  // Fields read by the window and the system-integration code. Written on the UI thread before
  // any worker starts.
  std::u16string mapId;
  std::u16string downloadName;
  std::u16string mapImageUrl;
  std::u16string mapIconUrl;
  std::u16string gameEngineVersion;
  bool isQ9Map = false;
  bool isIndependent = false;
  std::string environmentKey;
  std::string platformVersion;

  // Game packages first (the alternate configuration's before the main one), then the
  // platform's setup program. Filled on the UI thread before the worker starts; the worker and
  // the window share it under releaseFilesLock.
  std::vector<ReleaseFile> releaseFiles;
  std::mutex releaseFilesLock;

 private:
  void parseLaunchOptionsOnce();
  // The preparation with no installation folder yet: the bytes the downloads need.
  std::uint64_t downloadTotal() const;

  ArgumentSource arguments_;
  std::once_flag parsed_;
  std::optional<core::LaunchOptions> launchOptions_;  // written once inside parsed_
  std::string launchOptionsError_;                    // written once inside parsed_
  std::string launchChannel_;                         // written once inside parsed_
};

}  // namespace tocata::app
