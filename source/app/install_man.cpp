/*
 * Handles the launch-option side of the install controller. It keeps one instance per process,
 * built on the process's own arguments. The command line is parsed once under a once flag, and
 * every accessor triggers that parse before reading its results. Parsing converts each UTF-16
 * argument to UTF-8 and keeps either the options or an error text. When the options give a setup
 * path or a channel, it applies them, then reports the launch channel to analytics. The setup
 * file's name fills the map details under the map mutex.
 */
#include "app/install_man.h"

#include "analytics/installer_analytics.h"
#include "core/flavour.h"
#include "core/setup_file_name.h"
#include "platform/process_args.h"
#include "platform/text.h"

namespace tocata::app {

InstallMan& InstallMan::getInstance() {
  static InstallMan instance(&platform::processArguments);
  return instance;
}

// The environment key always equals the flavour; it is set once here rather than on every
// getConfigUrl call so that worker threads can read it without a lock.
InstallMan::InstallMan(ArgumentSource arguments)
    : environmentKey_(core::flavour()), arguments_(std::move(arguments)) {
  // autoRun starts as the negation of core::isQ9(); the window can still change it through
  // setAutoRun.
  autoRun_.store(!core::isQ9());
  engines_.renew();
}

void InstallMan::parseLaunchOptionsOnce() {
  // call_once writes the launch fields exactly once and makes them visible to every later caller
  // on any thread, so the getters read them without a lock.
  std::call_once(parsed_, [this] {
    std::vector<std::string> utf8;
    for (const auto& argument : arguments_()) utf8.push_back(platform::utf16ToUtf8(argument));
    core::LaunchOptionsParse parse = core::parseLaunchOptions(utf8);
    if (!parse.options) {
      // An empty complaint from the parser is replaced, so launchOptionsError never returns empty
      // text for a rejected command line.
      launchOptionsError_ = parse.error.empty() ? std::string("the command line was rejected") : parse.error;
      return;
    }
    launchOptions_ = std::move(parse.options);
    if (launchOptions_->setup) setSetupFilePath(platform::utf8ToUtf16(*launchOptions_->setup));
    if (launchOptions_->channel) launchChannel_ = *launchOptions_->channel;
    analytics::launch(platform::utf8ToUtf16(launchChannel_));
  });
}

std::string InstallMan::getConfigUrl(bool platformDocument, bool alternate) {
  parseLaunchOptionsOnce();
  if (!launchOptions_) return {};
  return core::configUrl(*launchOptions_, environmentKey_, platformDocument, alternate);
}

std::optional<std::string> InstallMan::launchOptionsError() {
  parseLaunchOptionsOnce();
  if (launchOptions_) return std::nullopt;
  return launchOptionsError_;
}

std::optional<core::LaunchOptions> InstallMan::launchOptions() {
  parseLaunchOptionsOnce();
  return launchOptions_;
}

std::string InstallMan::launchChannel() {
  parseLaunchOptionsOnce();
  return launchChannel_;
}

void InstallMan::setSetupFilePath(const std::u16string& path) {
  core::SetupFileIdentity identity = core::readSetupFileName(path, core::isQx());
  platform::MutexLock lock(mapMutex_);
  if (identity.mapId) map_.mapId = *identity.mapId;
  if (identity.downloadName) map_.downloadName = *identity.downloadName;
}

core::EnvironmentRow InstallMan::lookupEnvironment(const std::string& key) const {
  return core::lookupEnvironment(key);
}

}  // namespace tocata::app
