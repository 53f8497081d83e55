// The exact text form of the records, the GUID text, and the device description's
// pure rules: Windows naming, locale table, adapter address choice, identity.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "analytics/adapter_address.h"
#include "analytics/device_description.h"
#include "analytics/locale_names.h"
#include "analytics/record_writer.h"
#include "analytics/session_uuid.h"
#include "platform/device_info.h"
#include "platform/window_state.h"

using namespace tocata::analytics;
using tocata::platform::HardwareAddress;
using tocata::platform::NetworkCard;

TEST(RecordWriter, CompactMembersInOrderWithTheEscapingRules) {
  CRecordWriter writer("UTF-8");
  const std::string record = writer.text("dataType", "e")
                                 .text("label", u"q\"b\\s/\b\f\n\r\t\x01 end")
                                 .number("occurTime", 1700000000)
                                 .number("zero", 0)
                                 .number("negative", -12)
                                 .finish();
  // Quote, backslash, slash, backspace, form feed, newline, carriage return and tab become
  // backslash escapes, while the 0x01 control byte passes through raw. Zero and negative numbers
  // are plain integers.
  EXPECT_EQ(record,
            "{\"dataType\":\"e\",\"label\":\"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\x01 end\",\"occurTime\":1700000000,"
            "\"zero\":0,\"negative\":-12}");
  // The writer starts a new object after finishing one.
  EXPECT_EQ(writer.number("a", 1).finish(), "{\"a\":1}");
}

TEST(RecordWriter, NumbersAreWrittenWithTwentySignificantDigits) {
  EXPECT_EQ(CRecordWriter::formatNumber(2147483647), "2147483647");
  // A whole-valued double prints with no fractional part or exponent, and 0.5 keeps only the
  // digits it needs.
  EXPECT_EQ(CRecordWriter::formatNumber(-2147483648.0), "-2147483648");
  EXPECT_EQ(CRecordWriter::formatNumber(0.5), "0.5");
}

TEST(RecordWriter, RepeatedAttributeKeyKeepsItsFirstPositionAndTakesTheLastValue) {
  CRecordWriter writer("UTF-8");
  const std::string record =
      writer.object("attributes", {{u"k", u"1"}, {u"j", u"2"}, {u"k", u"3"}, {u"a/b", u"x\"y"}}).finish();
  EXPECT_EQ(record, "{\"attributes\":{\"k\":\"3\",\"j\":\"2\",\"a\\/b\":\"x\\\"y\"}}");
}

TEST(RecordWriter, CharactersTheCodePageCannotHoldBecomeQuestionMarks) {
  CRecordWriter latin1("ISO-8859-1");
  // Latin-1 holds é as the single byte 0xE9, and each of the two Chinese characters it cannot hold
  // becomes one '?'.
  EXPECT_EQ(latin1.text("t", u"caf\u00e9 \u4e2d\u6587").finish(), "{\"t\":\"caf\xE9 ??\"}");
  CRecordWriter utf8("UTF-8");
  // UTF-8 writes é as two bytes and the Chinese character as three.
  EXPECT_EQ(utf8.text("t", u"caf\u00e9 \u4e2d").finish(), "{\"t\":\"caf\xC3\xA9 \xE4\xB8\xAD\"}");
}

TEST(SessionUuid, IsThirtySixUpperCaseCharactersInTheGuidLayout) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  // For bytes A0 to AF, the first four are written reversed, the next two reversed, the next two
  // reversed, and the last eight in order, each as two upper-case hex digits.
  EXPECT_EQ(formatGuid(bytes), u"A3A2A1A0-A5A4-A7A6-A8A9-AAABACADAEAF");
  // A fresh UUID has dashes at 8, 13, 18 and 23 and upper-case hex everywhere else, and two in a
  // row differ.
  const std::u16string fresh = newSessionUuid();
  ASSERT_EQ(fresh.size(), 36u);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(fresh[i], u'-');
    } else {
      EXPECT_TRUE((fresh[i] >= u'0' && fresh[i] <= u'9') || (fresh[i] >= u'A' && fresh[i] <= u'F'));
    }
  }
  EXPECT_NE(fresh, newSessionUuid());
}

TEST(LocaleNames, TableByLanguageAndTerritory) {
  // Locale names map to fixed numbers by language and territory. A name missing from the table, or
  // an empty one, maps to 0.
  EXPECT_EQ(lcidForLocale("en_US"), 1033);
  EXPECT_EQ(lcidForLocale("en_GB"), 2057);
  EXPECT_EQ(lcidForLocale("zh_CN"), 2052);
  EXPECT_EQ(lcidForLocale("zh_TW"), 1028);
  EXPECT_EQ(lcidForLocale("zh_HK"), 3076);
  EXPECT_EQ(lcidForLocale("ja_JP"), 0);
  EXPECT_EQ(lcidForLocale(""), 0);
  // Each number maps to an English language name and country name; numbers outside the table get
  // "Others" for both.
  EXPECT_EQ(localeNamesForLcid(1033).language, "English");
  EXPECT_EQ(localeNamesForLcid(1033).country, "United States");
  EXPECT_EQ(localeNamesForLcid(2057).country, "United Kingdom");
  EXPECT_EQ(localeNamesForLcid(2052).language, "Chinese(Simplified)");
  EXPECT_EQ(localeNamesForLcid(2052).country, "PRC");
  EXPECT_EQ(localeNamesForLcid(1028).language, "Chinese(Traditional)");
  EXPECT_EQ(localeNamesForLcid(1028).country, "Taiwan");
  EXPECT_EQ(localeNamesForLcid(3076).country, "Hong Kong SAR");
  EXPECT_EQ(localeNamesForLcid(1041).language, "Others");  // Japanese
  EXPECT_EQ(localeNamesForLcid(1041).country, "Others");
}

namespace {

// Builds a NetworkCard from its fields, with no IPv4 addresses by default.
NetworkCard card(const std::string& name, int index, bool isVirtual, int type, std::optional<HardwareAddress> address,
                 std::vector<std::string> ipv4 = {}) {
  NetworkCard c;
  c.name = name;
  c.index = index;
  c.isVirtual = isVirtual;
  c.hardwareType = type;
  c.address = address;
  c.ipv4 = std::move(ipv4);
  return c;
}

// kA and kB are ordinary addresses. kBroadcast has every byte 0xFF and kFiveZeros has its first
// five bytes zero, the two patterns the formatter rejects.
constexpr HardwareAddress kA{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr HardwareAddress kB{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr HardwareAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr HardwareAddress kFiveZeros{0x00, 0x00, 0x00, 0x00, 0x00, 0x07};

}  // namespace

TEST(AdapterAddress, RejectsBroadcastAndFiveZeroBytes) {
  EXPECT_EQ(formatAdapterAddress(kA), "00:1A:2B:3C:4D:5E");
  // A rejected address formats to an empty string, and the chooser skips it.
  EXPECT_EQ(formatAdapterAddress(kBroadcast), "");
  EXPECT_EQ(formatAdapterAddress(kFiveZeros), "");
  // Only leading zeros are rejected; zeros in the last five bytes are accepted.
  EXPECT_EQ(formatAdapterAddress({0x07, 0x00, 0x00, 0x00, 0x00, 0x00}), "07:00:00:00:00:00");  // no ":" after
  EXPECT_EQ(formatAdapterAddress({0x07, 0x00, 0x00, 0x00, 0x00, 0x01}), "07:00:00:00:00:01");
}

// The first source asks each non-virtual card for its permanent address. lo is virtual and
// skipped, and eth0's permanent broadcast address is rejected. eth1's permanent address gives the
// result, even though eth0 has a usable current address.
TEST(AdapterAddress, FirstPhysicalCardsPermanentAddressWins) {
  AdapterSources sources;
  sources.cards = {card("lo", 1, true, 772, HardwareAddress{}), card("eth0", 2, false, 1, kB),
                   card("eth1", 3, false, 1, kA)};
  sources.permanentAddress = [](const std::string& name) -> std::optional<HardwareAddress> {
    if (name == "eth0") return kBroadcast;  // skipped
    if (name == "eth1") return kA;
    return std::nullopt;
  };
  EXPECT_EQ(chooseAdapterAddress(sources), "00:1A:2B:3C:4D:5E");
}

// With only virtual cards, the first source finds nothing. The second takes the current address of
// the card whose IPv4 list holds hostIPv4, here br0 with kB. The third takes the first type-1 card
// with an acceptable current address.
TEST(AdapterAddress, OnlyVirtualCardsFallBackToTheHostAddressThenTheFirstEthernetCard) {
  AdapterSources sources;
  sources.cards = {card("lo", 1, true, 772, HardwareAddress{}, {"127.0.0.1"}),
                   card("veth0", 2, true, 1, kFiveZeros, {"10.0.0.2"}), card("br0", 3, true, 1, kB, {"10.0.0.1"})};
  sources.permanentAddress = [](const std::string&) -> std::optional<HardwareAddress> { return std::nullopt; };
  sources.hostIPv4 = "10.0.0.1";
  EXPECT_EQ(chooseAdapterAddress(sources), "52:54:00:12:34:56");  // second source: br0's current address
  sources.hostIPv4 = "127.0.0.1";                                 // lo is not Ethernet
  EXPECT_EQ(chooseAdapterAddress(sources), "52:54:00:12:34:56");  // third source: veth0 rejected, br0
  sources.cards.pop_back();
  EXPECT_EQ(chooseAdapterAddress(sources), "");
}

// fw0 is non-virtual with a valid permanent address, but its hardware type 24 keeps it out of the
// first source, so eth0's permanent kB wins.
TEST(AdapterAddress, FireWireCardsAreSkippedByTheFirstSource) {
  AdapterSources sources;
  sources.cards = {card("fw0", 1, false, 24, kA), card("eth0", 2, false, 1, kB)};
  sources.permanentAddress = [](const std::string& name) -> std::optional<HardwareAddress> {
    return name == "fw0" ? kA : kB;
  };
  EXPECT_EQ(chooseAdapterAddress(sources), "52:54:00:12:34:56");
}

TEST(DeviceIdentity, HashesTheAddressAsUtf16OrTheTickCount) {
  const std::string address = "00:1A:2B:3C:4D:5E";
  std::string utf16;
  // Builds the address as UTF-16LE by following each ASCII byte with a zero byte, the form the
  // identity hashes.
  for (char c : address) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(utf16.data()), utf16.size(), digest);
  char hex[41];
  // The SHA-1 digest is written as 40 upper-case hex digits.
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  EXPECT_EQ(deviceIdentity(address, 1234), hex);

  // Without a usable address, the identity hashes the tick count's four bytes low byte first, so
  // 0x12345678 is hashed as 78 56 34 12.
  const unsigned char tick[4] = {0x78, 0x56, 0x34, 0x12};
  SHA1(tick, 4, digest);
  for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  EXPECT_EQ(deviceIdentity("", 0x12345678), hex);
  EXPECT_EQ(deviceIdentity("abc", 0x12345678), hex);  // three characters are not enough
}

TEST(DeviceDescription, DescribesThisMachine) {
  tocata::platform::setScreenSizeQuery(nullptr);
  DeviceDescription d = describeDevice();
  EXPECT_EQ(d.resolution, "0x0");  // no window
  EXPECT_FALSE(d.os.empty());
  EXPECT_NE(d.osVersion.find('.'), std::string::npos);
  // The model follows battery presence.
  EXPECT_EQ(d.model, tocata::platform::batteryPresent() ? "Laptop" : "Desktop");
  tocata::platform::setScreenSizeQuery([] { return tocata::platform::ScreenSize{1920, 1080}; });
  // The resolution is width, 'x', then height, read from the screen query on each call.
  EXPECT_EQ(describeDevice().resolution, "1920x1080");
  tocata::platform::setScreenSizeQuery(nullptr);
  EXPECT_EQ(executableVersionText(), "1.0.8.0");
}
