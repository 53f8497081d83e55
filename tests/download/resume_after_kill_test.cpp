// A download process killed outright in the middle of a file continues from its resume record
// when started again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "download_test_support.h"
#include "platform/child_process.h"
#include "support/nginx_fixture.h"
#include "support/test_paths.h"
#include "support/wait_until.h"

namespace tocata::download {
namespace {

using namespace std::chrono_literals;

TEST(ResumeAfterKill, KilledInTheMiddleResumesFromItsRecord) {
  constexpr std::uint64_t kSize = 200ull * 1000 * 1000;
  test::ScratchDir dir;
  // A per-connection cap keeps the transfer long enough to be caught in the middle.
  test::NginxServer nginx({.certificates = std::nullopt, .limitRate = "25m"});
  test::writeDataFile(nginx.root() / "big.bin", kSize, 7);
  const std::string md5 = testing::md5OfFile(nginx.root() / "big.bin");
  {
    std::ofstream deployment(dir / "deployment.json");
    deployment << R"({"caFile": ")" << nginx.certificates().caCert.string() << "\"}";
  }
  ::setenv("TOCATA_DEPLOYMENT", (dir / "deployment.json").c_str(), 1);
  const auto target = dir / "big.bin";
  const std::vector<std::string> args{"download", nginx.url("/big.bin"), target.string(),
                                      "--size", std::to_string(kSize), "--md5", md5};

  platform::ChildProcess child;
  std::vector<std::string> argv{test::toolPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  ASSERT_TRUE(child.start(test::toolPath(), argv, {}, error)) << error;
  // Read progress lines until about a third has arrived, then kill.
  const std::regex progress(R"(progress (\d+)/(\d+))");
  std::string output;
  std::uint64_t received = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (received < kSize / 3 && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    std::size_t got = 0;
    const auto result = child.read(buffer, sizeof buffer, got, 200);
    if (result == platform::ChildProcess::ReadResult::end) break;
    output.append(buffer, got);
    for (std::sregex_iterator it(output.begin(), output.end(), progress), end; it != end; ++it) {
      received = std::max<std::uint64_t>(received, std::stoull((*it)[1]));
    }
    if (output.size() > 8192) output.erase(0, output.size() - 512);
  }
  ASSERT_GE(received, kSize / 3) << output;
  ASSERT_LT(received, kSize) << "finished before it could be killed";
  child.kill();
  EXPECT_EQ(child.wait(), 128 + 9);
  ASSERT_TRUE(std::filesystem::exists(dir / "big.bin.cfg"));

  // nginx logs a request when it notices the client is gone.
  const auto logged = [&] {
    std::size_t gets = 0;
    for (const auto& entry : nginx.accessLog()) gets += entry.method == "GET" ? 1u : 0u;
    return gets;
  };
  // Only the figure printed below depends on it: a missing line makes it smaller, nothing fails.
  (void)test::waitUntil([&] { return logged() >= 2; });
  const std::uint64_t firstRun = nginx.bytesSent("/big.bin");

  const std::size_t requestsBefore = nginx.accessLog().size();
  const auto second = test::runProgram(test::toolPath(), args);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  ASSERT_TRUE(nginx.waitForLoggedRequests(requestsBefore + 2));  // the two remaining ranges
  EXPECT_EQ(testing::md5OfFile(target), md5);
  const std::uint64_t total = nginx.bytesSent("/big.bin");
  const std::uint64_t refetched = total > kSize ? total - kSize : 0;
  std::printf("first run sent %llu bytes; both runs %llu of %llu (%.2f%% fetched again)\n",
              static_cast<unsigned long long>(firstRun), static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(kSize), 100.0 * static_cast<double>(refetched) / static_cast<double>(kSize));
  EXPECT_LT(refetched, kSize / 10) << "first run sent " << firstRun << ", both " << total;
  ::unsetenv("TOCATA_DEPLOYMENT");
}

}  // namespace
}  // namespace tocata::download
