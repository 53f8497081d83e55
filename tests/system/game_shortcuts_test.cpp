#include "system/game_shortcuts.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "core/deployment.h"
#include "core/flavour.h"
#include "desktop_env.h"
#include "platform/text.h"
#include "support/test_server.h"
#include "system/deep_link.h"
#include "system/icon_download.h"
#include "system/png_to_ico.h"
#include "support/unusual_files.h"
#include "support/test_paths.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;
using tocata::test::TestServer;

namespace {

std::string makePng(unsigned width, unsigned height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image), 0x7F);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// A whole picture whose header claims `width` x `height` (CRC recomputed): small on disk, huge
// once decoded.
std::string withClaimedSize(std::string png, std::uint32_t width, std::uint32_t height) {
  for (std::size_t i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);  // "IHDR" and its 13 bytes
  for (std::size_t i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

using tocata::test::base64;
unsigned le16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8);
}

// The test CA's name is made from its folder, and certificate names are short: a short folder.
struct ShortCertDir {
  ShortCertDir() : path(std::filesystem::temp_directory_path() / ("tgs" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~ShortCertDir() {
    std::error_code ec;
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
    settings.caFile = server.certificates().caCert.string();
    tocata::core::setDeploymentSettings(settings);
    png = makePng(48, 32);
    server.setRoutes(nlohmann::json{{"/icon.png", {{"body_base64", base64(png)}}},
                                    {"/page", {{"status", 404}, {"body", "<html>not found</html>"}}}}
                         .dump());
  }

  GameShortcutInput input(std::u16string name, std::string iconUrl) {
    return {env.root() / "arenaplay", u"80000000", std::move(name), std::move(iconUrl),
            deepLink(u"80000000", false, false)};
  }

  std::filesystem::path target() const {
    return env.root() / "arenaplay" / (tocata::core::isQx() ? "Platform.exe" : "Launcher.exe");
  }

  DesktopEnv env;
  ShortCertDir certDir;
  TestServer server{serverOptions(certDir.path)};
  std::string png;
};

}  // namespace

TEST_F(GameShortcuts, LauncherOpensTheGameWithItsDownloadedIcon) {
  auto made = createGameShortcuts(input(u"Counter Strike", server.url("/icon.png")));
  const auto launcher = env.desktop() / "Counter Strike.desktop";
  ASSERT_EQ(made, launcher);
  EXPECT_EQ(tocata::test::validateDesktopFile(launcher), "");
  const auto link = deepLink(u"80000000", false, false);
  EXPECT_EQ(tocata::test::execArgv(launcher),
            (std::vector<std::string>{target().string(), std::string(link.begin(), link.end())}));

  const auto icon = env.root() / "arenaplay" / "temp" / "ico" / "80000000.ico";
  EXPECT_EQ(gameIconPath(env.root() / "arenaplay", u"80000000"), icon);
  EXPECT_EQ(tocata::test::desktopKey(launcher, "Icon"), icon.string());
  const std::string ico = readText(icon);
  ASSERT_GT(ico.size(), 22u);
  EXPECT_EQ(le16(ico, 2), 1u) << "icon type";
  EXPECT_EQ(le16(ico, 4), 1u) << "one image";
  EXPECT_EQ(static_cast<unsigned char>(ico[6]), 48);
  EXPECT_EQ(static_cast<unsigned char>(ico[7]), 32);
  EXPECT_EQ(le16(ico, 12), 32u) << "RGBA, 8 bits a channel";
  EXPECT_EQ(ico.substr(22), png);
  EXPECT_EQ(server.countTarget("/icon.png?fop=imageView/0/w/99999/f/png"), 1);
}

TEST_F(GameShortcuts, IconAddressWithAQueryGetsTheOperationAppendedEveryTime) {
  EXPECT_EQ(iconRequestUrl("https://h/i.png"), "https://h/i.png?fop=imageView/0/w/99999/f/png");
  EXPECT_EQ(iconRequestUrl("https://h/i.png?v=2"), "https://h/i.png?v=2&fop=imageView/0/w/99999/f/png");
  const std::string url = server.url("/icon.png?v=2");
  createGameShortcuts(input(u"Game", url));
  createGameShortcuts(input(u"Game", url));
  EXPECT_EQ(server.countTarget("/icon.png?v=2&fop=imageView/0/w/99999/f/png"), 2);
  EXPECT_TRUE(std::filesystem::exists(env.root() / "arenaplay" / "temp" / "ico" / "80000000.ico"));
}

TEST_F(GameShortcuts, AnErrorPageInsteadOfAPictureLeavesNoIcon) {
  const auto icon = env.root() / "arenaplay" / "temp" / "ico" / "80000000.ico";
  std::filesystem::create_directories(icon.parent_path());
  std::ofstream(icon) << "an older icon";
  auto made = createGameShortcuts(input(u"Game", server.url("/page")));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(tocata::test::desktopKey(made, "Icon"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(icon));
  EXPECT_EQ(tocata::test::validateDesktopFile(made), "");
}

TEST_F(GameShortcuts, NameFallbacksAndNothingWithoutAMap) {
  struct Case {
    std::u16string name;
    std::string file;
  };
  const Case cases[] = {
      {u"a:b?c", "abc.desktop"},
      {u"\u53cd\u6050\u7cbe\u82f1/\u5168\u7403\u653b\u52bf", "\xE5\x8F\x8D\xE6\x81\x90\xE7\xB2\xBE\xE8\x8B\xB1"
                                                             "\xE5\x85\xA8\xE7\x90\x83\xE6\x94\xBB\xE5\x8A\xBF.desktop"},
      {u"?*|", "80000000.desktop"},
      {u"", "80000000.desktop"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(env.desktop());
    std::filesystem::create_directories(env.desktop());
    auto made = createGameShortcuts(input(c.name, ""));
    EXPECT_EQ(made, env.desktop() / c.file);
    EXPECT_TRUE(std::filesystem::exists(env.desktop() / c.file)) << c.file;
    EXPECT_EQ(tocata::test::desktopKey(made, "Icon"), std::nullopt);
  }
  EXPECT_EQ(server.requests().size(), 0u) << "no icon address, no request";

  std::filesystem::remove_all(env.desktop());
  std::filesystem::create_directories(env.desktop());
  auto none = input(u"Game", server.url("/icon.png"));
  none.mapId.clear();
  EXPECT_TRUE(createGameShortcuts(none).empty());
  EXPECT_TRUE(std::filesystem::is_empty(env.desktop()));
  EXPECT_EQ(server.requests().size(), 0u);
}

// The map identifier names the icon file; one that is not a plain name never reaches the file
// system: no icon is fetched or written and nothing outside the icon folder is touched.
TEST_F(GameShortcuts, AnIdentifierThatIsNotAPlainNameGetsNoIcon) {
  const auto outside = env.root() / "important";
  const std::u16string ids[] = {
      tocata::platform::utf8ToUtf16(outside.string()),
      u"../../../important",
      u"..",
      u"a b",
  };
  for (const auto& id : ids) {
    std::ofstream(outside.string() + ".ico") << "someone's file";
    std::filesystem::remove_all(env.desktop());
    std::filesystem::create_directories(env.desktop());
    auto game = input(u"Game", server.url("/icon.png"));
    game.mapId = id;
    const auto made = createGameShortcuts(game);
    EXPECT_EQ(made, env.desktop() / "Game.desktop");
    EXPECT_EQ(tocata::test::desktopKey(made, "Icon"), std::nullopt);
    EXPECT_EQ(readText(outside.string() + ".ico"), "someone's file");
    EXPECT_TRUE(gameIconPath(env.root() / "arenaplay", id).empty());
  }
  EXPECT_EQ(server.requests().size(), 0u) << "no icon is fetched for a name that cannot be used";
  EXPECT_FALSE(std::filesystem::exists(env.root() / "arenaplay" / "temp" / "ico"));
}

TEST(PngToIco, RefusesWhatIsNotAWholePicture) {
  const std::string good = makePng(300, 2);
  const std::string cases[] = {"", "<html></html>", good.substr(0, good.size() / 2)};
  for (const auto& c : cases) EXPECT_EQ(icoFromPng(c), "") << c.size();
  std::string ico = icoFromPng(good);
  ASSERT_FALSE(ico.empty());
  EXPECT_EQ(static_cast<unsigned char>(ico[6]), 0) << "256 and wider is written as 0";
  EXPECT_EQ(static_cast<unsigned char>(ico[7]), 2);
  // A picture far larger than any icon is refused before its pixels are laid out in memory.
  EXPECT_EQ(icoFromPng(withClaimedSize(makePng(1, 1), 30000, 30000)), "");
}

// The downloaded icon is the installer's own file: what stands at its name and is not a regular
// file of icon size is never read (no wait on a FIFO, no endless read) and is left as it is.
TEST(PngToIco, OnlyARegularFileIsConverted) {
  tocata::test::ScratchDir dir;
  std::ofstream(dir / "real.png", std::ios::binary) << makePng(4, 4);
  ASSERT_TRUE(tocata::test::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink(dir / "real.png", dir / "link");
  std::ofstream(dir / "large") << "";
  std::filesystem::resize_file(dir / "large", 64u << 20);
  for (const char* name : {"fifo", "zero", "link", "large"}) {
    tocata::test::FifoRelease release(dir / "fifo");
    const auto before = std::filesystem::symlink_status(dir / name).type();
    EXPECT_FALSE(convertPngFileToIco(dir / name)) << name;
    EXPECT_EQ(std::filesystem::symlink_status(dir / name).type(), before) << name;
    EXPECT_FALSE(release.released()) << name << ": waited on the FIFO";
  }
  EXPECT_EQ(readText(dir / "real.png"), makePng(4, 4));
  EXPECT_TRUE(convertPngFileToIco(dir / "real.png"));
}
