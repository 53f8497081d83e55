#pragma once
// nginx from the system, started by a test on a loopback port chosen at run time through
// tools/testserver/tls_site.py (the same site the local mirror and the download benchmark run):
// HTTPS with a test CA, static files with byte ranges, sendfile and keep-alive from root(), an
// access log that records what was sent, and optionally a per-connection rate cap. Stopped by
// the destructor (or, should the test process die, when the pipe to the site closes).
//
//   NginxServer nginx;
//   writeDataFile(nginx.root() / "f.bin", 10000);
//   deployment.caFile = nginx.certificates().caCert.string();
//   download(nginx.url("/f.bin"));
//   EXPECT_EQ(nginx.bytesSent("/f.bin"), 10000u);
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_ca.h"
#include "support/test_paths.h"

namespace tocata::test {

class NginxServer {
 public:
  struct Options {
    std::optional<TestCertificates> certificates;  // a new CA when absent
    std::string limitRate;                         // nginx "limit_rate" value ("10m"); none when empty
  };

  NginxServer();
  explicit NginxServer(Options options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  unsigned port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  const TestCertificates& certificates() const { return certificates_; }
  // "https://127.0.0.1:PORT" + path.
  std::string url(std::string_view path) const;

  struct LogEntry {
    std::string uri;              // the request's path (the target without its query)
    int status = 0;
    std::uint64_t bytesSent = 0;  // $body_bytes_sent
    std::string range;            // the request's Range header, "-" when none
    std::string method;
  };
  // Every finished request so far (nginx logs a request when it ends, also when the client went
  // away in the middle).
  std::vector<LogEntry> accessLog() const;
  // Waits (up to 10 s) until at least `count` requests are logged: nginx writes a request's
  // line just after its last byte went out, which may be after the client is done.
  bool waitForLoggedRequests(std::size_t count) const;
  // Body bytes sent for requests of one path.
  std::uint64_t bytesSent(std::string_view path) const;

 private:
  void start(const Options& options);
  void stop();

  ScratchDir dir_;
  std::filesystem::path root_;
  TestCertificates certificates_;
  int pid_ = -1;
  int toSite_ = -1;  // the site's standard input: closing it stops nginx
  unsigned port_ = 0;
};

// Writes `size` bytes of a fixed pseudo-random sequence (the same for the same seed), in blocks.
void writeDataFile(const std::filesystem::path& path, std::uint64_t size, std::uint32_t seed = 1);

}  // namespace tocata::test
