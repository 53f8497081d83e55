// Pure helpers of the networking layer: URL parts, query escaping and the HTTP-DNS documents.
#include <gtest/gtest.h>

#include <string>

#include "net/append_to_text.h"
#include "net/http_dns_answer.h"
#include "net/url_text.h"
#include "support/test_paths.h"

using namespace tocata::net;

namespace {

using tocata::test::base64;
}  // namespace

// Without a port the scheme decides it (https 443, http 80), an IPv6 literal loses its brackets,
// and text that is not a URL gives an empty host and port 0.
TEST(UrlText, HostAndPort) {
  struct Case {
    std::string url, host;
    unsigned port;
  } cases[] = {
      {"https://update.tocata.example:8443/pl/x?y=1", "update.tocata.example", 8443},
      {"https://update.tocata.example/pl/x", "update.tocata.example", 443},
      {"http://127.0.0.1/doc", "127.0.0.1", 80},
      {"https://[::1]:9000/doc", "::1", 9000},
      {"not a url", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urlHost(c.url), c.host) << c.url;
    EXPECT_EQ(urlPort(c.url), c.port) << c.url;
  }
}

// Unreserved characters pass unchanged and every other byte becomes %XX in upper-case hex, so the
// two-byte UTF-8 "ü" becomes two escapes.
TEST(UrlText, QueryValueEscaping) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"\xC3\xBC", "%C3%BC"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"x&y=z?#%", "x%26y%3Dz%3F%23%25"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeQueryValue(c.in), c.out) << c.in;
  // Embedded zero bytes are data, not the end of the text.
  EXPECT_EQ(escapeQueryValue(std::string("a\0b", 3)), "a%00b");
}

// appendToText is shaped like a libcurl write callback and returns size times count (1 × 3 = 3
// here); libcurl treats any other count as an error and ends the transfer.
TEST(AppendToText, AppendsAndNeverAborts) {
  std::string target = "x";
  char data[] = "abc";
  EXPECT_EQ(appendToText(data, 1, 3, &target), 3u);
  EXPECT_EQ(target, "xabc");
  // With a null target the bytes are dropped, yet all three are still reported as taken.
  EXPECT_EQ(appendToText(data, 1, 3, nullptr), 3u);
}

// A valid answer needs "domain" as text, "addrs" as a list of texts and "ttl" as an integer. Key
// order and extra keys do not matter, and an empty list or ttl 0 still parses, so an answer with
// no address is for the caller to reject.
TEST(HttpDnsAnswerParse, AcceptsOnlyCompleteAnswers) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t addrs;
  } cases[] = {
      {R"({"domain":"a.example","addrs":["1.2.3.4","5.6.7.8"],"ttl":60})", true, 2},
      {R"({"domain":"a.example","addrs":[],"ttl":0})", true, 0},
      {R"({"ttl":60,"extra":1,"addrs":["1.2.3.4"],"domain":"a.example"})", true, 1},
      {R"({"domain":"a.example","addrs":["1.2.3.4"]})", false, 0},           // no ttl
      {R"({"domain":"a.example","ttl":60})", false, 0},                      // no addrs
      {R"({"addrs":["1.2.3.4"],"ttl":60})", false, 0},                       // no domain
      {R"({"domain":5,"addrs":["1.2.3.4"],"ttl":60})", false, 0},            // domain not text
      {R"({"domain":"a.example","addrs":"1.2.3.4","ttl":60})", false, 0},    // addrs not a list
      {R"({"domain":"a.example","addrs":[1234],"ttl":60})", false, 0},       // an address not text
      {R"({"domain":"a.example","addrs":["1.2.3.4"],"ttl":"60"})", false, 0},
      {R"({"domain":"a.example","addrs":["1.2.3.4"],"ttl":1.5})", false, 0},
      {R"([1,2,3])", false, 0},
      {R"({"domain":"a.example","addrs":["1.2.3.4"],"ttl":6)", false, 0},    // truncated
      {"", false, 0},
      {"<html>404</html>", false, 0},
  };
  // Fields are checked only when parsing succeeds, and every accepted case uses the domain
  // "a.example".
  for (const auto& c : cases) {
    const auto answer = parseHttpDnsAnswer(c.text);
    ASSERT_EQ(answer.has_value(), c.ok) << c.text;
    if (answer) {
      EXPECT_EQ(answer->domain, "a.example");
      EXPECT_EQ(answer->addrs.size(), c.addrs) << c.text;
    }
  }
}

// The list is Base64 text holding JSON in which both "mainland" and "oversea" are lists of texts.
// Decoding accepts CR and LF inside the text and missing padding, and it stops at a zero byte in
// the decoded data.
TEST(HttpDnsServerListParse, DecodesBase64Json) {
  const std::string good = R"({"mainland":["10.0.0.1","10.0.0.2:8443"],"oversea":["10.1.0.1"]})";
  struct Case {
    std::string text;
    bool ok;
    std::size_t mainland;
  } cases[] = {
      {base64(good), true, 2},
      {base64(good).insert(8, "\r\n"), true, 2},                                  // line breaks
      {base64(good).substr(0, base64(good).size() - 2), true, 2},                 // padding left off
      {base64(good).insert(base64(good).size() - 1, "\n"), true, 2},              // padding over lines
      {base64(R"({"mainland":[],"oversea":[]})"), true, 0},                       // empty but well formed
      {base64(good + std::string("\0garbage", 8)), true, 2},                      // a zero byte ends it
      {base64(R"({"mainland":["10.0.0.1"]})"), false, 0},                         // no oversea
      {base64(R"({"mainland":["10.0.0.1"],"oversea":"x"})"), false, 0},           // oversea not a list
      {base64(R"({"mainland":[1],"oversea":[]})"), false, 0},                     // entry not text
      {base64("not json"), false, 0},
      {good, false, 0},                                                           // not Base64
      {"!!!!", false, 0},
      {"", false, 0},
  };
  // The raw JSON case fails, so the Base64 layer is required and not optional.
  for (const auto& c : cases) {
    const auto list = parseHttpDnsServerList(c.text);
    ASSERT_EQ(list.has_value(), c.ok) << c.text;
    if (list) {
      EXPECT_EQ(list->mainland.size(), c.mainland) << c.text;
    }
  }
}
