#pragma once
// The local mirror (tools/mirror/mirror.py) for tests: nginx with the demo release and the
// HTTP-DNS service on loopback, with a CA made for it. Started by the constructor, stopped by
// the destructor.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_ca.h"
#include "support/test_paths.h"

namespace tocata::test {

class MirrorServer {
 public:
  struct Options {
    std::uint64_t gameBytes = 1 << 20;  // size of the demo game package's data
    std::string limitRate;              // nginx limit_rate per connection for the files ("20m")
    std::string damagedPackage;         // "crc" or "cut": a package that verifies but cannot be unpacked
    // The platform's setup program it serves; empty: bin/demo-setup (windows_stand_ins.h names the
    // Windows one).
    std::filesystem::path setupProgram;
    // The game package's Editor.exe; empty: the demo editor script.
    std::filesystem::path editorProgram;
  };
  MirrorServer();
  explicit MirrorServer(Options options);
  ~MirrorServer();
  MirrorServer(const MirrorServer&) = delete;
  MirrorServer& operator=(const MirrorServer&) = delete;

  const nlohmann::json& info() const { return info_; }  // mirror.json
  std::string root() const { return info_["root"]; }   // https://127.0.0.1:PORT
  std::filesystem::path www() const { return info_["www"].get<std::string>(); }
  std::filesystem::path deploymentFile() const { return info_["deployment"].get<std::string>(); }
  // The mirror's CA and server certificate (for 127.0.0.1): another server on loopback that
  // uses them is trusted by every program pointed at this mirror.
  TestCertificates certificates() const {
    return {info_["caFile"].get<std::string>(), info_["serverCert"].get<std::string>(),
            info_["serverKey"].get<std::string>()};
  }
  // "TOCATA_DEPLOYMENT=<file>": the environment entry that points a program at this mirror.
  std::string deploymentVariable() const { return "TOCATA_DEPLOYMENT=" + deploymentFile().string(); }
  // Bytes nginx sent for request targets starting with `prefix` (from its access log).
  std::uint64_t bytesServed(const std::string& prefix) const;
  int requests(const std::string& prefix) const;
  // Replaces a served document (path below the web root, such as "/pl/up1_patchlist_prodkx7").
  void writeDocument(const std::string& path, const std::string& text) const;

 private:
  ScratchDir state_;
  int pid_ = -1;
  int stdinFd_ = -1;
  nlohmann::json info_;
};

// The unattended install of map 12345 with its game into `dir`, then `extra`.
inline std::vector<std::string> silentInstallArguments(const std::filesystem::path& dir,
                                                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> arguments{"--silent", "--dir", dir.string(), "--game", "--setup",
                                     "/home/u/Downloads/tocata@12345 (1).exe"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

}  // namespace tocata::test
