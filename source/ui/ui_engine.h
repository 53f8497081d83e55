#pragma once
// The window's engine layer: one undecorated 976x556 GTK window holding a WebKit web view with
// a transparent background (the page draws its own frame), its documents answered only from
// the resources packed into the program, and the two directions of the bridge:
//
//   program -> page   callFunction(name, args): a global function of the main document,
//                     called with real arguments (never text spliced into script source)
//   page -> program   window.nativeInterface.<member>(...) -> INativeMembers::call on the UI
//                     thread; window.hostWindow.<...> handled here (move, centre, folder chooser)
//   any thread -> UI  poster().post(message) -> the message handler on the UI thread, in order
//
// No GTK or WebKit type appears in this header; the window above it stays plain C++.
// Every member except MessagePoster::post must be used on the thread that created the engine.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/native_members.h"
#include "ui/script_value.h"
#include "ui/ui_messages.h"

namespace tocata::ui {

struct EngineOptions {
  std::string startDocument = "this://app/index.htm";
  // Where "this://app/<path>" and "res:<path>" look in the packed resources: "<root>/<path>".
  std::string resourceRoot = "/app";
  std::string title = "tocata-installer";
  // Lets a WebDriver session drive the window (the program's --automation option).
  bool automation = false;
  // What a WebDriver session is told about the program.
  std::string applicationName = "tocata-installer";
  std::string applicationVersion = "0.0.0";
};

class MessageChannel;

// Posts update messages to the window from any thread. Copies share one channel; once the
// window is gone (closed or its engine destroyed) posts are dropped. A default-constructed
// poster drops everything.
class MessagePoster {
 public:
  MessagePoster() = default;
  void post(const UiMessage& message) const;

 private:
  friend class UiEngine;
  explicit MessagePoster(std::shared_ptr<MessageChannel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<MessageChannel> channel_;
};

// What a script function call gave back: its value (a returned promise is awaited) or the
// script error's message.
struct CallOutcome {
  ScriptValue value;
  std::optional<std::string> error;
};

class UiEngine;

struct EngineStart {
  std::unique_ptr<UiEngine> engine;
  std::string error;  // why there is no engine (no display, resources missing)
};

class UiEngine {
 public:
  // Initialises GTK (once per process) and builds the window and its view. Fails with a
  // message, never aborts, when there is no display.
  static EngineStart create(const EngineOptions& options);
  ~UiEngine();
  UiEngine(const UiEngine&) = delete;
  UiEngine& operator=(const UiEngine&) = delete;

  // The receiver of nativeInterface calls (not owned; must outlive the engine or be cleared).
  // Without one, every member call is rejected.
  void setNativeMembers(INativeMembers* members);
  // The handler of posted messages, called on the UI thread.
  void setMessageHandler(std::function<void(const UiMessage&)> handler);
  MessagePoster poster() const;

  // Starts loading the start document; the window stays hidden.
  void load();
  // Starts loading the start document (unless load() did) and shows the window.
  void show();
  // Runs the main loop until the window is closed.
  void run();
  // Runs the main loop until `done` is true, the window is closed or `limit` has passed;
  // returns `done()`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // True until the window is closed (by the page, the desktop or close()).
  bool isOpen() const;
  // True once the start document (or a later document) finished loading.
  bool documentLoaded() const;
  void close();

  // Calls the main document's global function `name` with `args`. A function the document
  // lacks gives undefined; a script error is written to the debug log and handed to `done`.
  // `done` is never called after the engine is destroyed.
  void callFunction(const std::string& name, const std::vector<ScriptValue>& args,
                    std::function<void(const CallOutcome&)> done = {});

  // The desktop side of window.hostWindow, also for the program.
  void center();
  void minimize();

  // The window's top-left corner on the screen (0, 0 once it is closed).
  struct Origin {
    int left = 0;
    int top = 0;
  };
  Origin origin() const;

  // The number scripts read as nativeInterface.windowHandle: the X11 window id on an X11
  // display, otherwise a per-process serial number starting at 1.
  std::uint64_t windowHandle() const;

  struct Impl;

 private:
  explicit UiEngine(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tocata::ui
