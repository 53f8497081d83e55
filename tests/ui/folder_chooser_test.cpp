// The window's folder chooser on a small screen (1024 x 768, its own X server): it opens on the
// folder the page names, or the nearest folder above it that exists, and fits the screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/test_paths.h"
#include "support/xvfb_display.h"
#include "ui/ui_engine.h"

namespace tocata::ui {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 60s;  // a bound against hangs, not a speed requirement

GtkFileChooser* openChooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      found = GTK_FILE_CHOOSER(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST(FolderChooser, OpensOnTheNamedFolderAndFitsASmallScreen) {
  const auto& x = test::ensureXvfbDisplay("1024x768x24");
  ASSERT_FALSE(x.display.empty()) << x.error;
  EngineOptions options;
  options.resourceRoot = "/ui-test";
  EngineStart start = UiEngine::create(options);
  ASSERT_TRUE(start.engine) << start.error;
  UiEngine& engine = *start.engine;
  engine.show();
  ASSERT_TRUE(engine.runUntil([&] { return engine.documentLoaded(); }, kWait));

  test::ScratchDir scratch;
  const std::filesystem::path games = scratch / "games";
  std::filesystem::create_directories(games);
  const struct {
    const char* what;
    std::string current;
    std::filesystem::path opensOn;
  } cases[] = {
      {"an existing folder", games.string(), games},
      {"an installation folder not made yet", (games / "arenaplay").string(), games},
      {"several levels not made yet", (games / "a" / "b" / "arenaplay").string(), games},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<CallOutcome> answer;
    engine.callFunction("chooseFolder", {ScriptValue(c.current)}, [&](const CallOutcome& o) { answer = o; });
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(engine.runUntil([&] { return (chooser = openChooser()) != nullptr; }, kWait));
    // The folder it shows is set as it opens; let the main loop settle it.
    std::string shown;
    EXPECT_TRUE(engine.runUntil(
        [&] {
          char* folder = gtk_file_chooser_get_current_folder(chooser);
          shown = folder != nullptr ? folder : "";
          g_free(folder);
          return shown == c.opensOn.string();
        },
        10s))
        << "shown: " << shown;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(engine.runUntil(
        [&] {
          gtk_window_get_size(GTK_WINDOW(chooser), &width, &height);
          return height > 1 && height <= 768 * 9 / 10;
        },
        10s))
        << width << "x" << height;
    EXPECT_LE(width, 1024 * 9 / 10);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(engine.runUntil([&] { return answer.has_value(); }, kWait));
    ASSERT_FALSE(answer->error) << *answer->error;
    ASSERT_TRUE(answer->value.isString()) << argText(answer->value);
    EXPECT_EQ(answer->value.asString(), "picked:null");
  }
}

}  // namespace
}  // namespace tocata::ui
