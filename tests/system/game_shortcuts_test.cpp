/*
 * Checks that createGameShortcuts writes a desktop launcher and an identical menu entry for a
 * game, fetches its icon over HTTPS from a loopback test server and installs it in the hicolor
 * theme, and refuses map identifiers that cannot safely name files. Before each test, SetUp points
 * the deployment CA file at the server's test certificate and sets two routes: /icon.png returns a
 * 48 x 32 PNG and /page returns a 404 HTML page. Every test builds its request through input(),
 * which fixes the install folder and the map id 80000000.
 */
#include "system/game_shortcuts.h"

#include <gtest/gtest.h>

#include <random>

#include "core/deployment.h"
#include "core/flavour.h"
#include "desktop_env.h"
#include "platform/text.h"
#include "png_fixture.h"
#include "support/test_server.h"
#include "system/deep_link.h"
#include "system/icon_download.h"
#include "system/icon_theme.h"

using namespace tocata::system;
using tocata::test::base64;
using tocata::test::DesktopEnv;
using tocata::test::makePng;
using tocata::test::readText;
using tocata::test::TestServer;

namespace {

// The test CA's name is made from its folder, and certificate names are short: a short folder.
struct ShortCertDir {
  // A random number makes the folder name unique, so runs that happen at the same time do not
  // share or delete each other's certificates.
  ShortCertDir() : path(std::filesystem::temp_directory_path() / ("tgs" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~ShortCertDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if the folder cannot be removed.
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

TestServer::Options serverOptions(const std::filesystem::path& certDir) {
  TestServer::Options options;
  options.certificates = tocata::test::makeTestCertificates(certDir, {});
  return options;
}

class GameShortcuts : public testing::Test {
 protected:
  void SetUp() override {
    auto settings = tocata::core::deploymentSettings();
    // SetUp runs after the members are built, so the server and its certificates already exist
    // here; without this CA file the download would not trust the loopback server.
    settings.caFile = server.certificates().caCert.string();
    tocata::core::setDeploymentSettings(settings);
    png = makePng(48, 32);
    // The PNG is binary, so the route carries it as base64; /page serves HTML with status 404,
    // which stands where a picture is expected.
    server.setRoutes(nlohmann::json{{"/icon.png", {{"body_base64", base64(png)}}},
                                    {"/page", {{"status", 404}, {"body", "<html>not found</html>"}}}}
                         .dump());
  }

  // The deep link is built the same way the launcher test expects it, with the Q9-map and
  // independent flags both off.
  GameShortcutInput input(std::u16string name, std::string iconUrl) {
    return {env.root() / "arenaplay", u"80000000", std::move(name), std::move(iconUrl),
            deepLink(u"80000000", false, false)};
  }

  // The launcher's program depends on the flavour: Platform.exe under isQx, Launcher.exe
  // otherwise.
  std::filesystem::path target() const {
    return env.root() / "arenaplay" / (tocata::core::isQx() ? "Platform.exe" : "Launcher.exe");
  }

  DesktopEnv env;
  ShortCertDir certDir;
  // Members are built in declaration order, so certDir must come before server for certDir.path to
  // exist when serverOptions runs.
  TestServer server{serverOptions(certDir.path)};
  std::string png;
};

}  // namespace

TEST_F(GameShortcuts, LauncherOpensTheGameWithItsDownloadedIconFromTheDesktopAndTheMenu) {
  const LauncherPlaces made = createGameShortcuts(input(u"Counter Strike", server.url("/icon.png")));
  const auto launcher = env.desktop() / "tocata-Counter Strike.desktop";
  // ASSERT, because every later check reads this file.
  ASSERT_EQ(made.desktopEntry, launcher);
  EXPECT_EQ(made.menuEntry, env.dataHome() / "applications" / "tocata-Counter Strike.desktop");
  EXPECT_EQ(readText(made.menuEntry), readText(launcher));
  EXPECT_EQ(tocata::test::validateDesktopFile(launcher), "");
  const auto link = deepLink(u"80000000", false, false);
  // The deep link is narrowed one code unit at a time, which is exact here because the link is
  // ASCII.
  EXPECT_EQ(tocata::test::execArgv(launcher),
            (std::vector<std::string>{target().string(), std::string(link.begin(), link.end())}));

  // The 48 x 32 picture sits in the theme's 48 x 48 folder, and Icon= names it without a path.
  EXPECT_EQ(gameIconName(u"80000000"), "tocata-game-80000000");
  EXPECT_EQ(made.icon, "tocata-game-80000000");
  EXPECT_EQ(tocata::test::desktopKey(launcher, "Icon"), "tocata-game-80000000");
  // The 48 x 32 picture is padded to a 48 x 48 square, so the folder is 48x48 and not a size taken
  // from the width.
  const auto icon = env.dataHome() / "icons" / "hicolor" / "48x48" / "apps" / "tocata-game-80000000.png";
  const auto pixels = tocata::test::readPng(readText(icon));
  EXPECT_EQ(pixels.width, 48u);
  EXPECT_EQ(pixels.height, 48u);
  // Exactly one request reaches the server, and it carries the image operation appended to the
  // address.
  EXPECT_EQ(server.countTarget("/icon.png?fop=imageView/0/w/99999/f/png"), 1);
  // The download has done its work; nothing reads an ICO or the picture in the installation.
  EXPECT_EQ(gameIconDownloadPath(env.root() / "arenaplay", u"80000000"),
            env.root() / "arenaplay" / "temp" / "ico" / "80000000.png");
  // After the icon is installed, the temporary download is deleted and the folder is left empty.
  EXPECT_TRUE(std::filesystem::is_empty(env.root() / "arenaplay" / "temp" / "ico"));
}

TEST_F(GameShortcuts, IconAddressWithAQueryGetsTheOperationAppendedEveryTime) {
  // With no query the operation starts with "?"; when a query is present it is added with "&".
  EXPECT_EQ(iconRequestUrl("https://h/i.png"), "https://h/i.png?fop=imageView/0/w/99999/f/png");
  EXPECT_EQ(iconRequestUrl("https://h/i.png?v=2"), "https://h/i.png?v=2&fop=imageView/0/w/99999/f/png");
  const std::string url = server.url("/icon.png?v=2");
  createGameShortcuts(input(u"Game", url));
  EXPECT_EQ(createGameShortcuts(input(u"Game", url)).icon, "tocata-game-80000000");
  // Two calls make two requests, so the icon is fetched again every time rather than reused.
  EXPECT_EQ(server.countTarget("/icon.png?v=2&fop=imageView/0/w/99999/f/png"), 2);
}

TEST_F(GameShortcuts, AnErrorPageInsteadOfAPictureLeavesNoIcon) {
  const auto download = env.root() / "arenaplay" / "temp" / "ico" / "80000000.png";
  std::filesystem::create_directories(download.parent_path());
  // An earlier download waits at the path; the failed fetch must remove it and not install it.
  std::ofstream(download) << "an older download";
  const LauncherPlaces made = createGameShortcuts(input(u"Game", server.url("/page")));
  // Launchers are still written even when the icon fails; only the Icon key is left out.
  ASSERT_TRUE(made.written());
  EXPECT_EQ(made.icon, "");
  for (const auto& file : {made.desktopEntry, made.menuEntry}) {
    EXPECT_EQ(tocata::test::desktopKey(file, "Icon"), std::nullopt);
    EXPECT_EQ(tocata::test::validateDesktopFile(file), "");
  }
  EXPECT_FALSE(std::filesystem::exists(download));
  EXPECT_FALSE(std::filesystem::exists(env.dataHome() / "icons"));
}

TEST_F(GameShortcuts, NameFallbacksAndNothingWithoutAMap) {
  struct Case {
    std::u16string name;
    std::string file;
  };
  // Characters that cannot appear in a file name, such as ":", "?" and "/", are dropped, and CJK
  // text is kept as UTF-8. A name with nothing usable left, or an empty name, falls back to the
  // map id.
  const Case cases[] = {
      {u"a:b?c", "tocata-abc.desktop"},
      {u"\u53cd\u6050\u7cbe\u82f1/\u5168\u7403\u653b\u52bf", "tocata-\xE5\x8F\x8D\xE6\x81\x90\xE7\xB2\xBE\xE8\x8B\xB1"
                                                             "\xE5\x85\xA8\xE7\x90\x83\xE6\x94\xBB\xE5\x8A\xBF.desktop"},
      {u"?*|", "tocata-80000000.desktop"},
      {u"", "tocata-80000000.desktop"},
  };
  for (const auto& c : cases) {
    // Both folders are cleared before each case, so the single-file count below covers that case
    // alone.
    std::filesystem::remove_all(env.desktop());
    std::filesystem::remove_all(env.dataHome() / "applications");
    std::filesystem::create_directories(env.desktop());
    // An empty icon address means no request is made at all.
    const LauncherPlaces made = createGameShortcuts(input(c.name, ""));
    EXPECT_EQ(made.desktopEntry, env.desktop() / c.file);
    EXPECT_EQ(made.menuEntry, env.dataHome() / "applications" / c.file);
    EXPECT_TRUE(std::filesystem::exists(env.desktop() / c.file)) << c.file;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.desktop()), {}), 1) << "one launcher, no tries";
    EXPECT_EQ(tocata::test::desktopKey(made.desktopEntry, "Icon"), std::nullopt);
  }
  EXPECT_EQ(server.requests().size(), 0u) << "no icon address, no request";

  std::filesystem::remove_all(env.desktop());
  std::filesystem::remove_all(env.dataHome() / "applications");
  std::filesystem::create_directories(env.desktop());
  auto none = input(u"Game", server.url("/icon.png"));
  // Without a map id nothing is written, no folder is created and nothing is fetched.
  none.mapId.clear();
  EXPECT_FALSE(createGameShortcuts(none).written());
  EXPECT_TRUE(std::filesystem::is_empty(env.desktop()));
  EXPECT_FALSE(std::filesystem::exists(env.dataHome() / "applications"));
  EXPECT_EQ(server.requests().size(), 0u);
}

// The map identifier names the icon's files; one that is not a plain name never reaches the
// file system: no icon is fetched or written and nothing outside the icon folders is touched.
TEST_F(GameShortcuts, AnIdentifierThatIsNotAPlainNameGetsNoIcon) {
  const auto outside = env.root() / "important";
  // The ids are an absolute path outside the install, relative escapes, ".." and a name with a
  // space.
  const std::u16string ids[] = {
      tocata::platform::utf8ToUtf16(outside.string()),
      u"../../../important",
      u"..",
      u"a b",
  };
  for (const auto& id : ids) {
    // The file is rewritten on each pass, so the check below proves that this case left it
    // untouched.
    std::ofstream(outside.string() + ".png") << "someone's file";
    std::filesystem::remove_all(env.desktop());
    std::filesystem::create_directories(env.desktop());
    auto game = input(u"Game", server.url("/icon.png"));
    game.mapId = id;
    const LauncherPlaces made = createGameShortcuts(game);
    EXPECT_EQ(made.desktopEntry, env.desktop() / "tocata-Game.desktop");
    EXPECT_EQ(tocata::test::desktopKey(made.desktopEntry, "Icon"), std::nullopt);
    EXPECT_EQ(readText(outside.string() + ".png"), "someone's file");
    // Both helpers return empty for such an id, and that empty result is what stops any path or
    // icon name being built from it.
    EXPECT_TRUE(gameIconDownloadPath(env.root() / "arenaplay", id).empty());
    EXPECT_EQ(gameIconName(id), "");
  }
  EXPECT_EQ(server.requests().size(), 0u) << "no icon is fetched for a name that cannot be used";
  EXPECT_FALSE(std::filesystem::exists(env.root() / "arenaplay" / "temp" / "ico"));
  EXPECT_FALSE(std::filesystem::exists(env.dataHome() / "icons"));
}
