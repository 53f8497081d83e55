// The default flavours' launcher under Wine reads the start-at-logon choice from the
// installation's prefix: lanuchPlatform sets (or removes) it there before the launcher starts.
// Real Wine, a real prefix and the Windows platform stand-in as Launcher.exe.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/flavour.h"
#include "desktop_env.h"
#include "support/test_paths.h"
#include "support/windows_stand_ins.h"
#include "system/deep_link.h"
#include "system/launch_platform.h"
#include "system/wine_prefix.h"
#include "platform/text.h"
#include "platform/wine_loader.h"

namespace fs = std::filesystem;
using namespace tocata::system;
using tocata::test::readFile;

namespace {

// The launch record's part after `before`, once the stand-in has finished writing it.
std::string newRecord(const fs::path& log, std::size_t before) {
  // Polls up to 600 times with 50 ms between tries, about 30 seconds in all, then gives up with an
  // empty string, which fails the starts_with check in the test.
  for (int i = 0; i < 600; ++i) {
    const std::string text = readFile(log);
    // A record counts only once it ends with "end\n", so a half-written one is never taken; bytes
    // below `before` belong to earlier launches and are cut off.
    if (text.size() > before && text.ends_with("end\n")) return text.substr(before);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

TEST(LanuchPlatformUnderWine, TheStartAtLogonChoiceIsInThePrefixBeforeTheLauncherStarts) {
  if (tocata::core::isQx() || tocata::core::isQ9()) GTEST_SKIP() << "only the default flavours set the value here";
  ASSERT_TRUE(fs::exists(tocata::test::windowsPlatformPath())) << tocata::test::kWindowsStandInsMissing;
  ASSERT_FALSE(tocata::platform::findWineLoader().empty()) << "Wine is not installed (scripts/install-deps)";
  tocata::test::DesktopEnv env;
  const fs::path dir = env.root() / "arena play";
  fs::create_directories(dir);
  const fs::path launcher = dir / "Launcher.exe";
  fs::copy_file(tocata::test::windowsPlatformPath(), launcher);
  // The prefix lives inside the installation folder, under kWinePrefixFolder, and is prepared
  // before any launch so that lanuchPlatform finds it there.
  const WinePrefix prefix(tocata::platform::findWineLoader(), dir / kWinePrefixFolder);
  std::string error;
  ASSERT_TRUE(prefix.prepare(error)) << error;

  const std::string valueLine = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\My Platform=\"" +
                                tocata::platform::utf16ToUtf8(windowsPathOf(tocata::platform::utf8ToUtf16(launcher.string()))) +
                                "\" --customgame=777\n";
  const fs::path log = dir / "launch.log";
  const std::u16string link = deepLink(u"777", false, false);
  for (const bool autoRun : {true, false}) {
    SCOPED_TRACE(autoRun ? "asked to start at logon" : "asked not to");
    // The log grows across both passes, so its current size marks where this launch's record
    // starts.
    const std::size_t before = readFile(log).size();
    const LaunchPlatformResult result = lanuchPlatform({dir, u"777", link}, autoRun, false, "My Platform");
    EXPECT_EQ(result.prefixProblem, "");
    ASSERT_GT(result.processId, 0);
    const std::string record = newRecord(log, before);
    ASSERT_TRUE(record.starts_with("Launcher.exe --customgame=777\n")) << record;
    // On the true pass the value must be in the record, and on the false pass it must be gone, so
    // the second pass also proves the first pass's value was removed.
    EXPECT_EQ(record.find(valueLine) != std::string::npos, autoRun) << record;
  }
  prefix.waitUntilIdle(30000);
}
