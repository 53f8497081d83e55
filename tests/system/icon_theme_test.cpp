#include "system/icon_theme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop_env.h"
#include "png_fixture.h"
#include "support/test_paths.h"
#include "support/unusual_files.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::makePng;
using tocata::test::readPng;
using tocata::test::readText;
using tocata::test::Rgba;

namespace {

constexpr Rgba kRed{0xFF, 0, 0, 0xFF};
constexpr Rgba kClear{0, 0, 0, 0};

std::filesystem::path hicolorApps(const DesktopEnv& env, unsigned size) {
  const std::string folder = std::to_string(size) + "x" + std::to_string(size);
  return env.dataHome() / "icons" / "hicolor" / folder / "apps";
}

}  // namespace

// Desktops look for an icon only in the size folders the theme's index lists; a size of ours
// that it does not list would hide the icon everywhere.
TEST(ThemeIcon, EverySizeUsedIsOneTheInstalledThemeLists) {
  const std::filesystem::path index = "/usr/share/icons/hicolor/index.theme";
  if (!std::filesystem::exists(index)) GTEST_SKIP() << "no hicolor theme on this machine";
  std::istringstream lines(readText(index));
  std::string directories;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directories=", 0) == 0) directories = "," + line.substr(12) + ",";
  }
  for (unsigned size : kThemeIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size) + "/apps";
    EXPECT_NE(directories.find("," + folder + ","), std::string::npos) << folder;
  }
}

TEST(ThemeIcon, APictureGoesToItsOwnSizeWhenListedElseIsFittedIntoTheNextSmallerListedSquare) {
  DesktopEnv env;
  struct Case {
    unsigned width, height;
    unsigned size;       // the folder
    bool unchanged;      // the file holds the downloaded bytes as they were
  };
  const Case cases[] = {
      {48, 48, 48, true},   {256, 256, 256, true},  {36, 36, 36, true},    {512, 512, 512, true},
      {200, 200, 192, false}, {48, 32, 48, false},  {300, 2, 256, false},  {4096, 4096, 512, false},
      {10, 10, 16, false},  {1, 1, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(themeIconSize(c.width, c.height), c.size);
    const std::string png = makePng(c.width, c.height, kRed);
    const ThemeIcon icon = installThemeIcon("tocata-game-1", png);
    ASSERT_EQ(icon.error, "");
    EXPECT_EQ(icon.name, "tocata-game-1");
    EXPECT_EQ(icon.size, c.size);
    EXPECT_EQ(icon.file, hicolorApps(env, c.size) / "tocata-game-1.png");
    const std::string written = readText(icon.file);
    if (c.unchanged) {
      EXPECT_EQ(written, png);
    }
    const auto pixels = readPng(written);
    ASSERT_EQ(pixels.width, c.size);
    ASSERT_EQ(pixels.height, c.size);
    EXPECT_EQ(pixels.at(c.size / 2, c.size / 2), kRed) << "the picture fills the middle";
    // A picture wider than high is centred between transparent bands.
    if (c.width > c.height) {
      EXPECT_EQ(pixels.at(c.size / 2, 0), kClear);
      EXPECT_EQ(pixels.at(c.size / 2, c.size - 1), kClear);
    }
    // Only one size of an icon stays, so an earlier picture never stands in for the new one.
    for (unsigned other : kThemeIconSizes) {
      if (other == c.size) continue;
      EXPECT_FALSE(std::filesystem::exists(hicolorApps(env, other) / "tocata-game-1.png")) << other;
    }
  }
}

// Shrinking averages opacity-weighted colours: the invisible colour of transparent pixels
// (blue here) must not tint the visible ones at the seam, and a fine pattern keeps its mean.
TEST(ThemeIcon, ScalingWeighsColoursByTheirOpacity) {
  DesktopEnv env;
  const std::string halves = makePng(400, 400, [](unsigned x, unsigned) {
    return x < 200 ? Rgba{0, 0, 0xFF, 0} : Rgba{0xFF, 0, 0, 0xFF};
  });
  const ThemeIcon icon = installThemeIcon("tocata-halves", halves);
  ASSERT_EQ(icon.size, 256u) << icon.error;
  const auto pixels = readPng(readText(icon.file));
  for (unsigned x = 120; x < 136; ++x) {
    const Rgba p = pixels.at(x, 128);
    if (p[3] == 0) continue;
    EXPECT_EQ(p[2], 0) << "x " << x << ": blue from transparent pixels";
    EXPECT_EQ(p[0], 0xFF) << "x " << x;
  }
  // Halved, each new pixel is the mean of two white and two black ones: grey, not one of them.
  const std::string checks = makePng(1024, 1024, [](unsigned x, unsigned y) {
    return (x + y) % 2 ? Rgba{0xFF, 0xFF, 0xFF, 0xFF} : Rgba{0, 0, 0, 0xFF};
  });
  const auto grey = readPng(readText(installThemeIcon("tocata-checks", checks).file));
  ASSERT_EQ(grey.width, 512u);
  for (unsigned at : {0u, 100u, 511u}) EXPECT_EQ(grey.at(at, at), (Rgba{0x80, 0x80, 0x80, 0xFF})) << at;
}

TEST(ThemeIcon, WhatIsNotAWholePictureOrNotAnIconNameInstallsNothing) {
  DesktopEnv env;
  const std::string good = makePng(48, 48);
  struct Case {
    std::string name;
    std::string png;
  };
  const Case cases[] = {
      {"tocata-empty", ""},
      {"tocata-page", "<html>not found</html>"},
      {"tocata-cut", good.substr(0, good.size() / 2)},
      // Far larger than any icon: refused before its pixels are laid out in memory.
      {"tocata-huge", tocata::test::withClaimedSize(makePng(1, 1), 30000, 30000)},
      {"", good},
      // Another program's icon name: the installer's icons all carry its prefix.
      {"firefox", good},
      {"../../../escape", good},
      {".hidden", good},
      {"a/b", good},
      {"a b", good},
  };
  for (const auto& c : cases) {
    const ThemeIcon icon = installThemeIcon(c.name, c.png);
    EXPECT_EQ(icon.name, "") << c.name;
    EXPECT_NE(icon.error, "") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(env.dataHome() / "icons"));
  EXPECT_FALSE(std::filesystem::exists(env.root() / "escape.png"));
}

// The downloaded picture is the installer's own file: what stands at its name and is not a
// regular file of icon size is never read (no wait on a FIFO, no endless read) and is left as
// it is.
TEST(ThemeIcon, OnlyARegularDownloadIsRead) {
  DesktopEnv env;
  tocata::test::ScratchDir dir;
  std::ofstream(dir / "real.png", std::ios::binary) << makePng(4, 4);
  ASSERT_TRUE(tocata::test::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(dir / "real.png", dir / "link");
  std::ofstream(dir / "large") << "";
  std::filesystem::resize_file(dir / "large", 64u << 20);
  for (const char* name : {"fifo", "zero", "link", "large", "absent"}) {
    tocata::test::FifoRelease release(dir / "fifo");
    const auto before = std::filesystem::symlink_status(dir / name).type();
    EXPECT_EQ(installThemeIconFromFile("tocata-game", dir / name).name, "") << name;
    EXPECT_EQ(std::filesystem::symlink_status(dir / name).type(), before) << name;
    EXPECT_FALSE(release.released()) << name << ": waited on the FIFO";
  }
  EXPECT_FALSE(std::filesystem::exists(env.dataHome() / "icons"));
  EXPECT_EQ(installThemeIconFromFile("tocata-game", dir / "real.png").name, "tocata-game");
}

TEST(ThemeIcon, ThePlatformsIconIsTheWindowsPicture) {
  DesktopEnv env;
  const ThemeIcon icon = installPlatformIcon();
  ASSERT_EQ(icon.error, "");
  EXPECT_EQ(icon.name, "tocata-platform");
  EXPECT_EQ(icon.file, hicolorApps(env, 256) / "tocata-platform.png");
  EXPECT_EQ(readText(icon.file), readText(tocata::test::sourceDir() / "source/ui/res/image/icon.png"));
}
