// What the window lets the page open: web addresses only, and never a word the opener would
// take for one of its options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_env.h"
#include "system/open_with_shell.h"
#include "system/web_address.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
  struct Case {
    std::string url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.test/", true},
      {"http://example.test", true},
      {"HTTPS://Example.TEST:8443/a b?c=$(id)#x", true},
      {"https://127.0.0.1:1/x", true},
      {"https://[::1]:8443/x", true},
      {"https://xn--caf-dma.example/", true},
      {"https://caf\xC3\xA9.example/", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"file://localhost/home/u/evil.desktop", false},
      {"/home/u/evil.desktop", false},
      {"evil.desktop", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.test/", false},
      {"mailto:a@example.test", false},
      {"arenaplay://viewmap?x", false},
      {"-e", false},
      {"--help", false},
      {"-https://example.test/", false},
      {" https://example.test/", false},
      {"https:example.test", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https://:443/", false},
      {"https://example.test:/", false},
      {"https://example.test:99999/", false},
      {"https://example.test:80a/", false},
      {"https://user:pass@example.test/", false},
      {"https://trusted.example@evil.example/", false},
      {"https://exa mple.test/", false},
      {"https://example.test/a\nb", false},
      {"https://example.test/\x7f", false},
      {"https://[::1/", false},
      {"https://[]/", false},
  };
  for (const auto& c : cases) {
    const auto refusal = refusedWebAddress(c.url);
    EXPECT_EQ(!refusal.has_value(), c.opened) << c.url << ": " << refusal.value_or("opened");
  }
}

TEST(OpenWithShell, NeverPassesAWordStartingWithADash) {
  DesktopEnv env;
  const auto bin = env.root() / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
  EXPECT_EQ(openWithShell("--help"), 0);
  EXPECT_EQ(openWithShell("-e"), 0);
  EXPECT_GT(openWithShell("https://example.test/"), 0);
  ::setenv("PATH", saved.c_str(), 1);
}
