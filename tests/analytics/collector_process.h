#pragma once
// The test collector (tools/collector/collector.py) as a real process on a loopback port chosen
// at run time: started by the constructor, stopped by the destructor.
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/test_paths.h"

namespace tocata::test {

class CollectorProcess {
 public:
  explicit CollectorProcess(const std::string& keyHex = "00112233445566778899aabbccddeeff");
  ~CollectorProcess();
  CollectorProcess(const CollectorProcess&) = delete;
  CollectorProcess& operator=(const CollectorProcess&) = delete;

  int port() const { return port_; }
  const std::string& keyHex() const { return keyHex_; }
  // One of the collector's answer modes ("ok", "status500", "charset", ...).
  void setMode(const std::string& mode);
  void reset();
  // Every upload so far, oldest first (see collector.py for the members).
  nlohmann::json uploads();
  // Waits until at least `count` uploads arrived (up to `timeoutMs`); returns them.
  nlohmann::json waitForUploads(std::size_t count, int timeoutMs = 15000);

  // A deployment settings document (JSON text) that points the SDK at this collector.
  std::string deploymentJson() const;
  // Puts the collector and key into the settings in force in this process.
  void useInThisProcess() const;

 private:
  std::string get(const std::string& path);

  std::string keyHex_;
  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port on which nothing listens (bound and released at once).
int closedLoopbackPort();

}  // namespace tocata::test
