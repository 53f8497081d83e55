// tocata-tool analytics [--key K] [--channel C] EVENT...
// Starts the analytics SDK, records the events, stops it through AppExit (which closes the
// session and uploads it to the deployment's collector), and prints where the SDK's files and
// log are. An EVENT is a name, or "name:key=value,key=value" for an event with attributes.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "analytics/entry_points.h"
#include "analytics/installer_analytics.h"
#include "analytics/tally_folders.h"
#include "app/exit_codes.h"
#include "core/deployment.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

// One event from the command line, kept in UTF-16 because the strings handed to AppTrack point
// straight into these members, so an event must outlive its track call.
struct ToolEvent {
  std::u16string name;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
};

// Splits a word at its first ':' into a name and a comma-separated list of key=value pairs. It
// fails on an empty name, on a pair with no '=' and on an empty key. A value may be empty or hold
// further '=' signs, and duplicate keys are all kept. For example, "buy:item=7,qty=2" yields name
// "buy" with the attributes (item, 7) and (qty, 2).
bool parseEvent(const std::string& word, ToolEvent& out) {
  const size_t colon = word.find(':');
  out.name = platform::utf8ToUtf16(word.substr(0, colon));
  if (out.name.empty()) return false;
  if (colon == std::string::npos) return true;
  std::string rest = word.substr(colon + 1);
  size_t start = 0;
  // The "<=" also checks the segment after a trailing comma, so "buy:" and "buy:a=1," are rejected
  // as empty pairs rather than accepted.
  while (start <= rest.size()) {
    size_t end = rest.find(',', start);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    out.attributes.emplace_back(platform::utf8ToUtf16(pair.substr(0, eq)), platform::utf8ToUtf16(pair.substr(eq + 1)));
    start = end + 1;
  }
  return true;
}

// Builds the SDK's singly linked attribute list over the event's own strings. The pointers stay
// valid because both vectors are filled or sized before any address is taken and are not resized
// afterwards. An event with no attributes passes a null list.
void track(const ToolEvent& event) {
  std::vector<AppAttributePair> pairs;
  for (const auto& [key, value] : event.attributes) pairs.push_back({key.c_str(), value.c_str()});
  std::vector<AppAttributeNode> nodes(pairs.size());
  // With two attributes, nodes[0] links to nodes[1] and nodes[1] links to null. The list then
  // records nodes[0] as head, nodes[1] as tail and a count of 2.
  for (size_t i = 0; i < pairs.size(); ++i) nodes[i] = {&pairs[i], i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
  const AppAttributeList list{nodes.empty() ? nullptr : &nodes.front(), nodes.empty() ? nullptr : &nodes.back(),
                              static_cast<unsigned>(nodes.size())};
  AppTrack(event.name.c_str(), nodes.empty() ? nullptr : &list);
}

// All options are removed and every remaining word is parsed before startTool runs. A bad word,
// including any leftover "--" option, therefore ends with kExitCommandLine before the SDK is
// touched.
int runAnalytics(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  std::optional<std::string> key, channel;
  if (!takeValue(args, "--key", key) || !takeValue(args, "--channel", channel)) return app::kExitCommandLine;
  std::vector<ToolEvent> events;
  for (const auto& word : args) {
    ToolEvent event;
    if (word.rfind("--", 0) == 0 || !parseEvent(word, event)) {
      std::fprintf(stderr, "tocata-tool analytics: '%s' is not an event (NAME or NAME:KEY=VALUE,...)\n", word.c_str());
      return app::kExitCommandLine;
    }
    events.push_back(std::move(event));
  }
  if (int rc = startTool("")) return rc;

  const std::u16string appKey = key ? platform::utf8ToUtf16(*key) : std::u16string(analytics::kAppKey);
  // An absent or empty --channel falls back to "official".
  const std::u16string appChannel = channel && !channel->empty() ? platform::utf8ToUtf16(*channel) : u"official";
  const std::u16string appVersion(analytics::kAppVersion);
  AppLaunch(appKey.c_str(), appVersion.c_str(), appChannel.c_str());
  for (const auto& event : events) track(event);
  AppExit();

  // The paths are computed only after AppExit has returned, from the same app key the SDK was
  // launched with.
  const auto folder = analytics::dataFolderFor(appKey, false);
  const auto settings = core::deploymentSettings();
  std::error_code ec;
  nlohmann::ordered_json out;
  out["appKey"] = platform::utf16ToUtf8(appKey);
  out["appChannel"] = platform::utf16ToUtf8(appChannel);
  out["events"] = events.size();
  out["collector"] = settings.analyticsHost + ":" + std::to_string(settings.analyticsPort);
  out["dataFolder"] = platform::pathToNarrow(folder);
  out["stateFile"] = platform::pathToNarrow(folder / "daEvc.dat");
  out["historyFile"] = platform::pathToNarrow(folder / "daMetr.dat");
  // The error code keeps the check from throwing, so a failed existence check reports false.
  out["unsentBodiesKept"] = std::filesystem::exists(folder / "daMetr.dat", ec);
  out["logFile"] = platform::pathToNarrow(analytics::logFileFor(appKey, false));
  // The replace handler substitutes invalid UTF-8 in any value instead of letting dump throw.
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return app::kExitOk;
}

const RegisterCommand registration{
    {"analytics", "analytics [--key K] [--channel C] EVENT...  (EVENT: NAME or NAME:KEY=VALUE,...)", &runAnalytics}};

}  // namespace
}  // namespace tocata::tool
