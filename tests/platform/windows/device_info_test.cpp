// The Windows side of the machine's description: the system's version, its network cards and
// its locale, read from the live system.
#include <gtest/gtest.h>

#include <regex>

#include "platform/device_info.h"

using namespace tocata::platform;

TEST(WindowsDeviceInfo, DescribesTheRunningSystem) {
  const OsRelease os = osRelease();
  EXPECT_EQ(os.name.rfind("Windows ", 0), 0U) << os.name;
  EXPECT_TRUE(std::regex_match(os.version, std::regex(R"(\d+\.\d+\.\d+)"))) << os.version;

  const auto cards = networkCards();
  ASSERT_FALSE(cards.empty());
  for (std::size_t i = 1; i < cards.size(); ++i) EXPECT_LE(cards[i - 1].index, cards[i].index);
  bool loopback = false;
  for (const auto& card : cards) {
    EXPECT_FALSE(card.name.empty());
    if (card.hardwareType != 772) continue;  // ARPHRD_LOOPBACK
    loopback = true;
    EXPECT_TRUE(card.isVirtual);
    ASSERT_FALSE(card.ipv4.empty());
    EXPECT_EQ(card.ipv4.front(), "127.0.0.1");
  }
  EXPECT_TRUE(loopback);

  // Only an adapter's own device is ever opened.
  for (const char* name : {"", "no-such-interface0", "..\\..\\C:\\windows", "C:", "PIPE\\x"}) {
    EXPECT_FALSE(permanentAddress(name)) << name;
  }
  EXPECT_TRUE(std::regex_match(localeLanguageTerritory(), std::regex("[a-z]{2,3}(_[A-Z]{2})?")))
      << localeLanguageTerritory();
}
