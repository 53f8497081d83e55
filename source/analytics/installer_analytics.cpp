/*
 * Sends the installer's analytics calls to SDK entry points kept in a global guarded by a mutex,
 * and checks enabled() again on every call. Each call copies the entry-point table under the lock
 * and calls the copy after the lock is released, so no SDK call runs with the lock held while
 * setEntryPoints may swap functions from another thread. Texts are made into UTF-16 locals that
 * live until the SDK call returns, so the pointers handed over stay valid throughout.
 */
#include "analytics/installer_analytics.h"

#include <vector>

#include "core/deployment.h"
#include "core/flavour.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {
namespace {

platform::Mutex gMutex;
EntryPoints gEntryPoints GUARDED_BY(gMutex);

EntryPoints entryPoints() {
  platform::MutexLock lock(gMutex);
  return gEntryPoints;
}

}  // namespace

void setEntryPoints(const EntryPoints& entryPoints) {
  platform::MutexLock lock(gMutex);
  gEntryPoints = entryPoints;
}

bool enabled() {
  if (!core::isQx() || !core::deploymentSettings().analytics) return false;
  const auto off = platform::environmentVariable("TOCATA_NO_ANALYTICS");
  // Reports stay on only when the variable is unset, empty or exactly "0"; "1", "no" or "false"
  // all turn them off.
  return !off || off->empty() || *off == "0";
}

void launch(std::u16string_view channel) {
  if (!enabled()) return;
  const std::u16string key(kAppKey), version(kAppVersion);
  const std::u16string chosen = channel.empty() ? std::u16string(u"official") : std::u16string(channel);
  entryPoints().launch(key.c_str(), version.c_str(), chosen.c_str());
}

void exit() {
  if (!enabled()) return;
  entryPoints().exit();
}

void track(std::string_view eventId) {
  if (!enabled()) return;
  const std::u16string id = platform::utf8ToUtf16(eventId);
  entryPoints().track(id.c_str(), nullptr);
}

void trackEx(std::u16string_view eventId, const std::map<std::u16string, std::u16string>& attributes) {
  if (!enabled()) return;
  std::vector<AppAttributePair> pairs;
  pairs.reserve(attributes.size());
  for (const auto& [key, value] : attributes) {
    // These point into the map's own strings, which stay alive and unchanged for the whole call
    // because the map is a const reference.
    if (!key.empty()) pairs.push_back({key.c_str(), value.c_str()});
  }
  // The nodes are built only after the pairs are complete, so &pairs[i] no longer moves. Each node
  // links to the next and the last to null: three attributes give 0→1→2→null, head node 0, tail
  // node 2, count 3.
  std::vector<AppAttributeNode> nodes(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    nodes[i] = {&pairs[i], i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
  }
  AppAttributeList list{nodes.empty() ? nullptr : &nodes.front(), nodes.empty() ? nullptr : &nodes.back(),
                        static_cast<unsigned>(nodes.size())};
  const std::u16string id(eventId);
  // When every key was empty, or there were no attributes, a null list is passed instead of an
  // empty one.
  entryPoints().trackEx(id.c_str(), nullptr, nullptr, nodes.empty() ? nullptr : &list);
}

}  // namespace tocata::analytics
