// Every engine takes only https addresses: anything else (plain http, another scheme, a text
// that a program would read as an option) fails the download before any request is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/deployment.h"
#include "download/c_aria2_download.h"
#include "download/c_orbit_download.h"
#include "download/downloader.h"
#include "engine_recorder.h"
#include "platform/text.h"
#include "support/test_paths.h"
#include "support/test_server.h"

namespace tocata::download {
namespace {

namespace fs = std::filesystem;

// Every address goes through each of the three engines, each pair with a fresh recorder, so a
// report left by one pair cannot satisfy another.
TEST(DownloadAddress, EveryEngineRefusesWhatIsNotHttps) {
  test::ScratchDir programDir;
  // The external engine finds its program by kProgramName in the folder it is given, so a link to
  // aria2c under that name is placed there.
  fs::create_symlink("/usr/bin/aria2c", programDir.path() / CAria2Download::kProgramName);
  // A plain-http server holding the package; its request count at the end shows that no engine
  // asked for it, even when given its address.
  test::TestServer plain(test::TestServer::Options{.plain = true});
  plain.reset(R"({"/pkg.zip": {"body": "0123456789"}})");
  test::ScratchDir work;
  const fs::path optionFile = work / "option-file.txt";

  const struct {
    const char* name;
    std::function<std::unique_ptr<IDownload>(test::EngineRecorder&)> make;
  } engines[] = {
      {"segmented", [](test::EngineRecorder& r) { return std::make_unique<Downloader>(&r, &r); }},
      {"external",
       [&](test::EngineRecorder& r) { return std::make_unique<CAria2Download>(&r, &r, programDir.path()); }},
      {"sdk",
       [](test::EngineRecorder& r) { return std::make_unique<COrbitDownload>(&r, &r, test::binaryDir() / "bin"); }},
  };
  // Besides plain http, the list holds texts a program would take as options, a file address and
  // an ftp address. It also holds an https address with a line end inside it, and an empty text.
  const std::string addresses[] = {
      plain.url("/pkg.zip"),
      "--log=" + optionFile.string(),
      "-h",
      "file://" + (work / "elsewhere.bin").string(),
      "ftp://127.0.0.1:1/pkg.zip",
      "https://127.0.0.1/pkg\nzip",
      "",
  };
  { std::ofstream(work / "elsewhere.bin") << "local file"; }
  for (const auto& engine : engines) {
    for (const auto& address : addresses) {
      SCOPED_TRACE(std::string(engine.name) + " " + address);
      const fs::path target = work / "pkg.zip";
      test::EngineRecorder recorder;
      auto download = engine.make(recorder);
      download->start(address, platform::utf8ToUtf16(target.string()), 10, "");
      ASSERT_TRUE(recorder.waitForReports(1, std::chrono::seconds(20)));
      EXPECT_EQ(recorder.reports(), std::vector<std::string>{"failed"});
      const EngineFailure failure = download->failure();
      EXPECT_EQ(failure.kind, FailureKind::addressRefused) << failureKindText(failure.kind);
      EXPECT_NE(failure.text.find("https"), std::string::npos) << failure.text;
      download.reset();
      EXPECT_FALSE(fs::exists(target));
      // The option file would exist only if an engine had passed the "--log=" text to its program
      // as an option.
      EXPECT_FALSE(fs::exists(optionFile));
    }
  }
  EXPECT_EQ(plain.count("/pkg.zip"), 0);
}

}  // namespace
}  // namespace tocata::download
