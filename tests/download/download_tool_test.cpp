// `tocata-tool download`: its verdicts as a caller of the tool sees them.
#include <gtest/gtest.h>

#include <fstream>

#include "download_test_support.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"

namespace tocata::download {
namespace {

TEST(DownloadTool, ExitCodesTellFinishedWrongDigestAndGivingUp) {
  test::ScratchDir dir;
  test::NginxServer nginx;
  test::writeDataFile(nginx.root() / "f.bin", 50000);
  const std::string md5 = testing::md5OfFile(nginx.root() / "f.bin");
  {
    std::ofstream deployment(dir / "deployment.json");
    deployment << R"({"caFile": ")" << nginx.certificates().caCert.string() << "\"}";
  }
  const std::vector<std::string> env{"TOCATA_DEPLOYMENT=" + (dir / "deployment.json").string()};
  const struct {
    const char* name;
    std::string path;   // on the server
    std::string digest;  // --md5, none when empty
    int exitCode;
    const char* says;  // on stderr
  } cases[] = {
      {"complete with the right digest", "/f.bin", md5, 0, "progress 50000/50000"},
      {"complete with another digest", "/f.bin", std::string(32, '0'), 8, "MD5 of"},
      // One unranged segment; every attempt gets a 404 page, which is never taken as the file.
      {"missing on the server", "/none.bin", "", 7, "gave up after 5 connection losses"},
      // Refused before any request, with the reason.
      {"an address that is not https", "", "", 7, "only https addresses are downloaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = dir / "out.bin";
    std::filesystem::remove(target);
    std::filesystem::remove(dir / "out.bin.cfg");
    const std::string url = c.path.empty() ? "http://127.0.0.1:1/f.bin" : nginx.url(c.path);
    std::vector<std::string> args{"download", url, target.string(), "--size", "50000"};
    if (!c.digest.empty()) args.insert(args.end(), {"--md5", c.digest});
    const auto result = test::runProgram(test::toolPath(), args, env);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

TEST(DownloadTool, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases{
      {"download", "https://127.0.0.1:1/x"},
      {"download", "https://127.0.0.1:1/x", "/tmp/x", "--size", "12abc"},
      {"download", "--engine", "nonesuch", "https://127.0.0.1:1/x", "/tmp/x"},
  };
  for (const auto& args : cases) {
    const auto result = test::runProgram(test::toolPath(), args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
  }
}

}  // namespace
}  // namespace tocata::download
