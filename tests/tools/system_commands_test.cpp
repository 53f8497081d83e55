// tocata-tool's support commands for the desktop side (deeplink, store, unpack), run as the
// real program in a private home.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/test_paths.h"

using tocata::test::runProgram;
using tocata::test::ScratchDir;

namespace {
// Parsing with exceptions off returns a discarded value on non-JSON output, so a failing command
// shows up as a failed expectation rather than as an exception.
nlohmann::json run(const std::vector<std::string>& args, int expectedCode, const std::vector<std::string>& env = {}) {
  const auto r = runProgram(tocata::test::toolPath(), args, env);
  EXPECT_EQ(r.exitCode, expectedCode) << r.err;
  return nlohmann::json::parse(r.out, nullptr, false);
}
}  // namespace

TEST(ToolSystemCommands, DeepLinkStoreAndUnpack) {
  ScratchDir home;
  // Only the store commands get this environment, so their data lands in the scratch home.
  const std::vector<std::string> env{"XDG_DATA_HOME=" + (home / "data").string()};

  EXPECT_EQ(run({"deeplink", "80000000"}, 0)["deepLink"],
            "arenaplay://viewmap?Z2FtZXR5cGU9Y3NnYW1lJmRvd25sb2FkPTEmbWFwaWQ9ODAwMDAwMDA=");

  const std::string key = "SOFTWARE\\Tarnholt\\D9Oduvur\\2.0";
  EXPECT_EQ(run({"store", "set", "HKEY_CURRENT_USER", key, "EditorPath", "/games/x y"}, 0, env)["ok"], true);
  EXPECT_EQ(run({"store", "get", "HKEY_CURRENT_USER", key, "EditorPath"}, 0, env)["data"], "/games/x y");
  // A value that is not stored gives exit code 1 and null data.
  EXPECT_TRUE(run({"store", "get", "HKEY_CURRENT_USER", "SOFTWARE\\none", "X"}, 1, env)["data"].is_null());

  // A package with its top folder "tocata" ends up in "game".
  ScratchDir work;
  std::filesystem::create_directories(work / "src" / "tocata");
  std::ofstream(work / "src" / "tocata" / "Editor.exe") << "editor";
  // bsdtar's -a flag picks the zip format from the .zip name.
  ASSERT_EQ(runProgram("/usr/bin/bsdtar", {"-a", "-cf", (work / "p.zip").string(), "-C", (work / "src").string(), "tocata"})
                .exitCode,
            0);
  EXPECT_EQ(run({"unpack", (work / "p.zip").string(), (work / "out").string()}, 0)["ok"], true);
  // The package's top folder "tocata" is unpacked as "game".
  EXPECT_TRUE(std::filesystem::exists(work / "out" / "game" / "Editor.exe"));
  // A missing archive gives exit code 1 and ok false.
  EXPECT_EQ(run({"unpack", (work / "missing.zip").string(), (work / "out2").string()}, 1)["ok"], false);
}
