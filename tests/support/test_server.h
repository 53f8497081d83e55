#pragma once
// A scriptable HTTPS server on loopback for tests (tools/testserver/testserver.py, see its
// README.md for every route option). Each TestServer starts its own server process on a port
// chosen at run time, with certificates from a CA made at run time, and stops it in the
// destructor.
//
// Routes are a JSON object keyed by path ("/doc") or by exact target ("/v2/?domain=x"); the
// exact target wins. A route answers with a status, headers and a body ("body", "json",
// "body_base64" or "file" on disk; ranges are honoured with 206/Content-Range), or scripts a
// fault: "redirect", "delay" (s before answering), "stall_after_bytes"+"stall_seconds",
// "drop_after_bytes" (then a TCP reset; "drop_requests": K for only the first K requests),
// "ignore_ranges", "fail_requests": [n...] (500 to those request ordinals), "range_404",
// "faults" (seeded random resets, stalls, error statuses and drips: a flaky server),
// "require_headers", "no_content_length", "rate_bytes_per_second", or an HTTP-DNS service:
// {"httpdns": {"hosts": {"name": ["127.0.0.1"]}, "token": "...", "project": "kx7"}}.
// Paths without a route answer 404 with a small HTML page.
//
//   TestServer server;                                  // new CA, cert for localhost/127.0.0.1/::1
//   server.setRoutes(R"({"/doc": {"body": "hello"}})");
//   deployment.caFile = server.certificates().caCert;    // trust it
//   fetch(server.url("/doc"));
//   EXPECT_EQ(server.count("/doc"), 1);
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_ca.h"
#include "support/test_paths.h"

namespace tocata::test {

class TestServer {
 public:
  struct Options {
    // Host names the server certificate covers besides localhost, 127.0.0.1 and ::1.
    std::vector<std::string> extraDnsNames;
    // Certificates to use instead of a new CA (say, two servers trusted through one CA).
    std::optional<TestCertificates> certificates;
    // The initial route table (a JSON object).
    std::string routes = "{}";
    // Plain HTTP instead of HTTPS (say, the far end of a redirect that must not be followed).
    bool plain = false;
  };

  TestServer();
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned port() const { return port_; }
  // "https://HOST:PORT" ("http://" for a plain server) followed by pathAndQuery.
  std::string url(std::string_view pathAndQuery, std::string_view host = "127.0.0.1") const;
  // "HOST:PORT", the form of an HTTP-DNS server setting.
  std::string hostPort(std::string_view host = "127.0.0.1") const;
  const TestCertificates& certificates() const { return certificates_; }

  void setRoutes(const std::string& json);  // replaces the route table
  void addRoutes(const std::string& json);  // adds to it (same keys are replaced)
  void reset(const std::string& json = "{}");  // new route table, counters and log cleared

  // Requests that arrived for a path (query not counted) or for an exact target.
  int count(const std::string& path) const;
  int countTarget(const std::string& target) const;
  // Every request so far: [{"method", "target", "path", "headers": {...}}...].
  nlohmann::json requests() const;
  // Answers pausing in a stall ("stall_after_bytes" or a "faults" stall) at this moment.
  int stalled() const;

 private:
  nlohmann::json command(const nlohmann::json& request) const;
  std::string readLine() const;

  ScratchDir dir_;
  TestCertificates certificates_;
  bool plain_ = false;
  int pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  unsigned port_ = 0;
};

}  // namespace tocata::test
