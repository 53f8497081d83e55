// The platform pieces the SDK stands on: XDG folders, the window seams, random bytes, the
// machine's description.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/device_info.h"
#include "platform/random.h"
#include "platform/window_state.h"
#include "platform/xdg_dirs.h"
#include "support/test_paths.h"

using namespace tocata::platform;

namespace {

// Sets an environment variable for one scope, or removes it for a null value, and restores the
// earlier value or its absence when destroyed. Nested instances undo in reverse order, so a later
// instance for the same name restores first.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was unset before, so the destructor unsets it instead of setting an
  // empty string.
  std::optional<std::string> old_;
};

}  // namespace

TEST(XdgDirs, DataAndConfigHomesFollowTheEnvironment) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(dataHome(), std::filesystem::path("/home/tester/.local/share"));
    EXPECT_EQ(configHome(), std::filesystem::path("/home/tester/.config"));
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    // A relative XDG_CONFIG_HOME is ignored in favour of the default under HOME. An absolute
    // XDG_DATA_HOME is taken as given.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(dataHome(), std::filesystem::path("/srv/data"));
    EXPECT_EQ(configHome(), std::filesystem::path("/home/tester/.config"));
  }
}

TEST(XdgDirs, DesktopFromTheEnvironmentUserDirsOrHome) {
  tocata::test::ScratchDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  // With XDG_CONFIG_HOME cleared, user-dirs.dirs is looked for under HOME/.config.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv desktop("XDG_DESKTOP_DIR", nullptr);
  // With neither the variable nor the file, the desktop is HOME/Desktop.
  EXPECT_EQ(desktopDir(), dir.path() / "Desktop");
  std::filesystem::create_directories(dir.path() / ".config");
  // The file's entry sets the folder with $HOME expanded to the home directory; the comment line
  // is skipped.
  std::ofstream(dir.path() / ".config" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  EXPECT_EQ(desktopDir(), dir.path() / "Schreibtisch");
  // The environment variable outranks the file.
  ScopedEnv direct("XDG_DESKTOP_DIR", "/mnt/desk");
  EXPECT_EQ(desktopDir(), std::filesystem::path("/mnt/desk"));
}

TEST(WindowSeams, WithoutAWindowNeverFocusedAndNoScreen) {
  setActiveWindowQuery(nullptr);
  setScreenSizeQuery(nullptr);
  EXPECT_FALSE(processHasActiveWindow());
  EXPECT_EQ(screenSize().width, 0);
  EXPECT_EQ(screenSize().height, 0);
  bool active = true;
  // The query runs on each check, so changing the captured flag changes the answer without
  // installing the query again.
  setActiveWindowQuery([&active] { return active; });
  EXPECT_TRUE(processHasActiveWindow());
  active = false;
  EXPECT_FALSE(processHasActiveWindow());
  // Resetting to null leaves the following tests with no window.
  setActiveWindowQuery(nullptr);
  EXPECT_FALSE(processHasActiveWindow());
}

TEST(RandomBytes, FillsTheBuffer) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  // Two 32-byte draws that differ show the buffer is really filled.
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

TEST(DeviceInfo, DescribesTheRunningSystem) {
  const OsRelease os = osRelease();
  EXPECT_FALSE(os.name.empty());
  EXPECT_FALSE(os.version.empty());
  const auto cards = networkCards();
  // Cards come sorted by ascending index.
  for (std::size_t i = 1; i < cards.size(); ++i) EXPECT_LE(cards[i - 1].index, cards[i].index);
  for (const auto& card : cards) {
    if (card.name == "lo") {
      EXPECT_TRUE(card.isVirtual);
      EXPECT_EQ(card.hardwareType, 772);
      ASSERT_FALSE(card.ipv4.empty());
      EXPECT_EQ(card.ipv4.front(), "127.0.0.1");
    }
  }
  // An unknown interface gives no address at all, rather than a zeroed one.
  EXPECT_FALSE(permanentAddress("no-such-interface0"));
}

TEST(DeviceInfo, LocaleLanguageAndTerritoryFromTheEnvironment) {
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  // LANG is used when LC_ALL and LC_MESSAGES are unset.
  ScopedEnv lang("LANG", "en_GB.UTF-8");
  EXPECT_EQ(localeLanguageTerritory(), "en_GB");
  // LC_MESSAGES outranks LANG. The codeset after the dot and the modifier after @ are dropped.
  ScopedEnv over("LC_MESSAGES", "zh_TW.Big5@variant");
  EXPECT_EQ(localeLanguageTerritory(), "zh_TW");
  // LC_ALL outranks both, and the C locale has no language or territory, giving an empty string.
  ScopedEnv c("LC_ALL", "C.UTF-8");
  EXPECT_EQ(localeLanguageTerritory(), "");
}
