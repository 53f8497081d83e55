// The program a WebDriver session starts in the WebDriver test: the engine showing this folder's
// test bundle. With --automation a session may drive it (the same option the installer takes).
// nativeInterface.track answers "pong", so a click in the page shows a native round trip.
#include <cstdio>
#include <string_view>

#include "ui/ui_engine.h"

namespace {

class PongMembers : public tocata::ui::INativeMembers {
 public:
  tocata::ui::MemberResult call(std::string_view member, const std::vector<tocata::ui::ScriptValue>&) override {
    if (member == "track") return tocata::ui::MemberResult::ok(tocata::ui::ScriptValue("pong"));
    return tocata::ui::MemberResult::ok();
  }
};

}  // namespace

int main(int argc, char** argv) {
  tocata::ui::EngineOptions options;
  options.resourceRoot = "/ui-test";
  options.applicationName = "tocata-ui-test";
  options.applicationVersion = "1.2.3";
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  tocata::ui::EngineStart start = tocata::ui::UiEngine::create(options);
  if (!start.engine) {
    std::fprintf(stderr, "ui_test_app: %s\n", start.error.c_str());
    return 1;
  }
  PongMembers members;
  start.engine->setNativeMembers(&members);
  start.engine->show();
  start.engine->run();
  return 0;
}
