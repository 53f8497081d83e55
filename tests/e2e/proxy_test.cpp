// Proxies, proven with a real one: tinyproxy from Debian on loopback. With https_proxy and
// http_proxy naming it, the release documents, the downloads of every engine (the segmented
// downloader, the external program, the SDK library) and the analytics upload all go through it
// (its log shows each); a proxy that is not there ends the install with a line that names it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "support/mirror_fixture.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tocata::test {
namespace {

// A loopback port nothing listens on at the moment of asking.
int unusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class Tinyproxy {
 public:
  explicit Tinyproxy(const fs::path& folder) : log_(folder / "tinyproxy.log"), port_(unusedPort()) {
    const fs::path config = folder / "tinyproxy.conf";
    // No ConnectPort line: CONNECT is allowed to any port (the mirror's is not 443).
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" << log_.string()
                          << "\"\nLogLevel Info\nMaxClients 50\nAllow 127.0.0.1\n";
    pid_ = spawnProgram({"/usr/bin/tinyproxy", "-d", "-c", config.string()}, {folder / "out", folder / "err", {}});
    for (int i = 0; i < 100 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Tinyproxy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitForProgram(pid_);
    }
  }
  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> environment() const {
    return {"https_proxy=" + address(), "http_proxy=" + address(), "no_proxy=", "NO_PROXY="};
  }
  // How many requests of the form "METHOD TARGET" the log holds, TARGET starting with `target`.
  int count(const std::string& method, const std::string& target) const {
    std::ifstream in(log_);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.find(method + " " + target) != std::string::npos) ++n;
    }
    return n;
  }

 private:
  fs::path log_;
  int port_;
  int pid_ = -1;
};

TEST(Proxy, EveryTransferGoesThroughTheNamedProxy) {
  ScratchDir scratch;
  Tinyproxy proxy(scratch.path());
  ASSERT_TRUE(proxy.running()) << readFile(scratch / "err");
  MirrorServer mirror({.gameBytes = 2u << 20});
  const std::string site = "127.0.0.1:" + std::to_string(mirror.info()["port"].get<int>());
  const std::string collector =
      "http://127.0.0.1:" + std::to_string(mirror.info()["collectorPort"].get<int>()) + "/receiver";

  // A whole install: documents and downloads (CONNECT to the mirror), the upload (POST).
  std::vector<std::string> env = proxy.environment();
  env.push_back(mirror.deploymentVariable());
  const RunResult install =
      runProgram(installerPath(), silentInstallArguments(scratch / "arenaplay", {"--no-launch"}), env);
  ASSERT_EQ(install.exitCode, 0) << install.err;
  EXPECT_GT(proxy.count("CONNECT", site), 0);
  for (int i = 0; i < 50 && proxy.count("POST", collector) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the upload may end after the program
  }
  EXPECT_GT(proxy.count("POST", collector), 0) << "the analytics upload went around the proxy";

  // Each engine on its own.
  const std::string file = mirror.root() + "/files/" + mirror.info()["gameName"].get<std::string>();
  for (const char* engine : {"segmented", "external", "sdk"}) {
    SCOPED_TRACE(engine);
    const int before = proxy.count("CONNECT", site);
    const RunResult r = runProgram(toolPath(), {"download", "--engine", engine, file, (scratch / engine).string()}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(proxy.count("CONNECT", site), before) << "the " << engine << " engine went around the proxy";
  }
}

TEST(Proxy, AProxyThatIsNotThereIsNamed) {
  ScratchDir scratch;
  MirrorServer mirror;
  const std::string gone = "http://127.0.0.1:" + std::to_string(unusedPort());
  const RunResult r = runProgram(installerPath(),
                                 {"--silent", "--dir", (scratch / "arenaplay").string(), "--retries", "0", "--no-launch"},
                                 {mirror.deploymentVariable(), "https_proxy=" + gone, "no_proxy=", "NO_PROXY="});
  EXPECT_TRUE(r.exitCode == 5 || r.exitCode == 7) << r.exitCode << "\n" << r.err;
  const std::string last = r.err.substr(r.err.rfind("tocata-installer: "));
  EXPECT_NE(last.find("through the proxy " + gone), std::string::npos) << last;
}

}  // namespace
}  // namespace tocata::test
