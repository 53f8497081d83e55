#include "startup/main_window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/exit_codes.h"
#include "platform/debug_output.h"
#include "platform/single_instance.h"
#include "ui/engine_window_host.h"
#include "ui/main_wnd.h"
#include "ui/ui_engine.h"

namespace tocata::startup {
namespace {

// The name of the one-copy-per-session lock.
constexpr const char* kInstanceLock = "tocata-installer-8C953B88-E9AD-5D23-F77F-3C1DBDC16D99.lock";

bool displayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

int noDisplay(const std::string& reason) {
  std::fprintf(stderr,
               "tocata-installer: cannot show the window (%s); to install without one, run "
               "tocata-installer --silent --dir DIR\n",
               reason.c_str());
  return app::kExitNoDisplay;
}

}  // namespace

int runMainWindow(app::InstallMan& man, const WindowOptions& options) {
  platform::SingleInstance instance;
  std::string lockError;
  switch (instance.acquire(kInstanceLock, lockError)) {
    case platform::SingleInstance::Result::running:
      // Another copy shows its window already; this one leaves quietly.
      return app::kExitOk;
    case platform::SingleInstance::Result::failed:
      // Without the lock a second copy is possible, which is harmless next to not starting.
      platform::debugOutput("window: " + lockError);
      break;
    case platform::SingleInstance::Result::first:
      break;
  }

  if (!displayNamed()) return noDisplay("no display: DISPLAY and WAYLAND_DISPLAY are not set");
  ui::EngineOptions engineOptions;
  engineOptions.automation = options.automation;
  engineOptions.applicationVersion = options.version;
  ui::EngineStart start = ui::UiEngine::create(engineOptions);
  if (!start.engine) return noDisplay(start.error);
  ui::UiEngine& engine = *start.engine;

  ui::EngineWindowHost host(engine);
  ui::CMainWnd window(host, man);
  engine.setNativeMembers(&window);
  engine.setMessageHandler([&window](const ui::UiMessage& message) { window.handleMessage(message); });
  engine.load();
  // The set-up steps call the page's functions, so the page is there first.
  if (!engine.runUntil([&engine] { return engine.documentLoaded(); }, std::chrono::seconds(30))) {
    platform::debugOutput("window: the documents did not load in 30 s");
  }
  window.initialise();
  if (window.present()) {
    engine.run();
  } else {
    // The installed platform was started instead: nothing waits for a hidden window.
    engine.close();
  }

  // Nothing reaches the window once it goes: the page's calls, then the controller's reports.
  engine.setNativeMembers(nullptr);
  engine.setMessageHandler({});
  window.teardown();
  man.shutdown();
  return app::kExitOk;
}

}  // namespace tocata::startup
