#include "support/test_ca.h"

#include <gtest/gtest.h>

#include "support/test_paths.h"

namespace tocata::test {

TestCertificates makeTestCertificates(const std::filesystem::path& dir, const std::vector<std::string>& extraDnsNames) {
  // One maker of every test CA: tools/testserver/tls_site.py, which the local mirror and the
  // download benchmark use too.
  std::vector<std::string> args{(sourceDir() / "tools" / "testserver" / "tls_site.py").string(), "certs",
                                dir.string()};
  for (const auto& name : extraDnsNames) {
    args.push_back("--dns");
    args.push_back(name);
  }
  const RunResult r = runProgram("/usr/bin/python3", args);
  EXPECT_EQ(r.exitCode, 0) << "making the test CA failed: " << r.err;
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

}  // namespace tocata::test
