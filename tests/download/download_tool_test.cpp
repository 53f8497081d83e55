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
      // A 404 page is never taken as the file, and no retry brings the file.
      {"missing on the server", "/none.bin", "", 7, "not found (HTTP 404)"},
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
    if (c.exitCode == 7) {
      EXPECT_FALSE(std::filesystem::exists(target)) << "nothing arrived, yet a file is left";
      EXPECT_FALSE(std::filesystem::exists(dir / "out.bin.cfg"));
    }
  }
}

// The other engines' helpers (the external program, the SDK library) are found beside the tool
// whatever the working directory, they tell their progress, and a missing file is named so.
TEST(DownloadTool, EveryEngineFindsItsHelperAndNamesAMissingFile) {
  test::ScratchDir dir;
  // Slow enough (about 4 s) for the engines to tell their progress on the way.
  test::NginxServer::Options options;
  options.limitRate = "2m";
  test::NginxServer nginx(options);
  test::writeDataFile(nginx.root() / "f.bin", 8000000);
  std::ofstream(dir / "deployment.json") << R"({"caFile": ")" << nginx.certificates().caCert.string() << "\"}";
  const std::vector<std::string> env{"TOCATA_DEPLOYMENT=" + (dir / "deployment.json").string()};
  for (const char* engine : {"external", "sdk"}) {
    SCOPED_TRACE(engine);
    const auto target = dir / (std::string(engine) + ".bin");
    const auto done = test::runProgram(test::toolPath(),
                                       {"download", "--engine", engine, nginx.url("/f.bin"), target.string(), "--size",
                                        "8000000", "--md5", testing::md5OfFile(nginx.root() / "f.bin")},
                                       env);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("% "), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("progress 0/"), std::string::npos) << done.err;
  }
  // Both know a 404 from a lost connection, and leave nothing behind for it.
  for (const char* engine : {"external", "sdk"}) {
    SCOPED_TRACE(engine);
    const auto missing = test::runProgram(
        test::toolPath(), {"download", "--engine", engine, nginx.url("/none.bin"), (dir / "none.bin").string()}, env);
    EXPECT_EQ(missing.exitCode, 7) << missing.err;
    EXPECT_NE(missing.err.find("not found (HTTP 404)"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bin"));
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
