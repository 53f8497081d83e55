// Requests of the installer go over https only: a plain http address, or an https answer that
// redirects to one, is refused before anything is sent in plain text. A real plain HTTP server
// on loopback serves the same file, so a request that got through would succeed.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>

#include "net/append_to_text.h"
#include "net/curl_handle.h"
#include "net/http_get_text.h"
#include "net/net_server_fixture.h"
#include "net/probes.h"

using namespace tocata;
using tocata::test::NetServerTest;
using tocata::test::TestServer;

namespace {

constexpr const char* kBody = "0123456789";

// What the segmented downloader does with a handle: a GET that follows redirects.
bool fetchFollowingRedirects(const std::string& url) {
  net::CurlHandle handle = net::newCurlHandle();
  if (!handle) return false;
  std::string body;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &net::appendToText);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  return curl_easy_perform(handle.get()) == CURLE_OK && body == kBody;
}

class PlainHttp : public NetServerTest {};

TEST_F(PlainHttp, NoRequestReachesAPlainServer) {
  TestServer plain(TestServer::Options{.plain = true});
  plain.reset(R"({"/file": {"body": "0123456789"}})");
  server().reset(R"({"/file": {"body": "0123456789"}, "/down": {"redirect": ")" + plain.url("/file") + R"("}})");
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> answered;
  } cases[] = {
      {"document fetch", [](const std::string& url) { return net::httpGetText(url, {}, true) == kBody; }},
      {"range probe", [](const std::string& url) { return net::probeRangeSupport(url); }},
      {"size probe", [](const std::string& url) { return net::probeContentLength(url) == 10; }},
      {"handle following redirects", &fetchFollowingRedirects},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.answered(server().url("/file")));  // the same file over https is fine
    EXPECT_FALSE(c.answered(plain.url("/file")));
    EXPECT_FALSE(c.answered(server().url("/down")));
    EXPECT_EQ(plain.count("/file"), 0);
  }
}

}  // namespace
