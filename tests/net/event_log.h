#pragma once
// Records the analytics events the code under test reports. The SDK's entry points are the
// only place where the events can be observed, so the recorder stands in for them.
#include <mutex>
#include <string>
#include <vector>

#include "analytics/installer_analytics.h"

namespace tocata::test {

class EventLog {
 public:
  EventLog() {
    std::lock_guard lock(mutex());
    events().clear();
    analytics::setEntryPoints({&onLaunch, &onExit, &onTrack, &onTrackEx});
  }
  ~EventLog() { analytics::setEntryPoints({}); }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  std::vector<std::string> all() const {
    std::lock_guard lock(mutex());
    return events();
  }
  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : all()) n += e == event ? 1 : 0;
    return n;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& events() {
    static std::vector<std::string> v;
    return v;
  }
  static std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
    return out;
  }
  static void add(std::string e) {
    std::lock_guard lock(mutex());
    events().push_back(std::move(e));
  }
  static void onLaunch(const char16_t*, const char16_t*, const char16_t*) {}
  static void onExit() {}
  static void onTrack(const char16_t* id, const AppAttributeList*) { add(narrow(id)); }
  static void onTrackEx(const char16_t* id, const char16_t*, const char16_t*, const AppAttributeList*) {
    add(narrow(id));
  }
};

}  // namespace tocata::test
