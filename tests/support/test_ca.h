#pragma once
// Certificates made at test time: a CA and a server certificate it signed, for the loopback
// servers the tests start. Made by tools/testserver/tls_site.py ("certs"), the one maker of the
// tests', the local mirror's and the benchmark's CAs.
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::test {

struct TestCertificates {
  std::filesystem::path caCert;      // PEM: give to the client as the deployment's "caFile"
  std::filesystem::path serverCert;  // PEM: the server's certificate
  std::filesystem::path serverKey;   // PEM: its private key
};

// Makes a new CA in `dir` and a server certificate for "localhost", 127.0.0.1, ::1 and the
// extra DNS names given. Each call makes a new, unrelated CA with a name of its own (so one can
// stand for an unknown issuer). Fails the running test when the CA cannot be made.
TestCertificates makeTestCertificates(const std::filesystem::path& dir,
                                      const std::vector<std::string>& extraDnsNames = {});

}  // namespace tocata::test
