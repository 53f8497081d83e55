#pragma once
// The main window's host in the program: the engine's own window.
#include "ui/ui_engine.h"
#include "ui/window_host.h"

namespace tocata::ui {

class EngineWindowHost final : public IWindowHost {
 public:
  // `engine` must outlive this host.
  explicit EngineWindowHost(UiEngine& engine) : engine_(engine), poster_(engine.poster()) {}

  void callFunction(const std::string& name, std::vector<ScriptValue> args) override {
    engine_.callFunction(name, args);
  }
  void post(const UiMessage& message) override { poster_.post(message); }
  void center() override { engine_.center(); }
  void show() override { engine_.show(); }
  void quit() override { engine_.close(); }
  Origin origin() const override {
    const UiEngine::Origin o = engine_.origin();
    return {o.left, o.top};
  }
  std::uint64_t handle() const override { return engine_.windowHandle(); }

 private:
  UiEngine& engine_;
  const MessagePoster poster_;  // copies are safe to use from any thread
};

}  // namespace tocata::ui
