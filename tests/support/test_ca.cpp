#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "support/test_paths.h"

namespace tocata::test {
namespace {

void openssl(const std::vector<std::string>& args) {
  const RunResult r = runProgram("/usr/bin/openssl", args);
  ASSERT_EQ(r.exitCode, 0) << "openssl failed: " << r.err;
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir, const std::vector<std::string>& extraDnsNames) {
  std::filesystem::create_directories(dir);
  TestCertificates out{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const auto caKey = dir / "ca.key";
  const auto csr = dir / "server.csr";
  const auto ext = dir / "server.ext";

  // Each CA gets its own name. The folder's path cannot be used as it stands: a "/" would start
  // a new name component in -subj, and a common name holds at most 64 characters.
  char caName[17];
  std::snprintf(caName, sizeof caName, "%016zx", std::hash<std::string>{}(dir.string()));
  std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const auto& name : extraDnsNames) san += ",DNS:" + name;
  std::ofstream(ext) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\nsubjectAltName="
                     << san << "\n";

  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           caKey.string(), "-out", out.caCert.string(), "-days", "2", "-subj", std::string("/CN=tocata test CA ") + caName,
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           out.serverKey.string(), "-out", csr.string(), "-subj", "/CN=localhost"});
  openssl({"x509", "-req", "-in", csr.string(), "-CA", out.caCert.string(), "-CAkey", caKey.string(),
           "-CAcreateserial", "-out", out.serverCert.string(), "-days", "2", "-extfile", ext.string()});
  return out;
}

}  // namespace tocata::test
