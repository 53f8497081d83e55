#pragma once
// What the main window asks of the window it is shown in. In the program the engine's window
// answers (EngineWindowHost); the tests of the main window's logic record what it is asked.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/script_value.h"
#include "ui/ui_messages.h"

namespace tocata::ui {

class IWindowHost {
 public:
  struct Origin {
    int left = 0;
    int top = 0;
  };

  virtual ~IWindowHost() = default;
  // Calls a global function of the main document with these arguments; its result is not
  // waited for. A function the document lacks does nothing. UI thread.
  virtual void callFunction(const std::string& name, std::vector<ScriptValue> args) = 0;
  // Queues a message for the window's handler on the UI thread. Any thread; dropped once the
  // window is gone.
  virtual void post(const UiMessage& message) = 0;
  virtual void center() = 0;
  virtual void show() = 0;
  // Closes the window, which ends the main loop. UI thread.
  virtual void quit() = 0;
  // The window's top-left corner on the screen. UI thread.
  virtual Origin origin() const = 0;
  // The number scripts read as nativeInterface.windowHandle.
  virtual std::uint64_t handle() const = 0;
};

}  // namespace tocata::ui
