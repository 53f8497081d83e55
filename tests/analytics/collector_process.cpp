/*
 * Runs the test collector script as a child process and talks to it over HTTP on loopback. The
 * constructor starts python3 with the key and a port file in the scratch folder, then polls that
 * file until the script has written its port; every later call needs that port. get() is the one
 * HTTP path, used by the mode, reset and upload calls. It records a test failure on a transport
 * error or a non-200 answer, but still returns the body. The destructor stops the child with
 * SIGTERM and reaps it.
 */
#include "collector_process.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "core/deployment.h"


namespace tocata::test {
namespace {

// Curl's write callback appends each chunk to the std::string given as CURLOPT_WRITEDATA. It
// returns the full size it was handed, because returning less makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

CollectorProcess::CollectorProcess(const std::string& keyHex) : keyHex_(keyHex) {
  const auto script = sourceDir() / "tools" / "collector" / "collector.py";
  const auto portFile = dir_ / "port";
  pid_ = spawnProgram({"/usr/bin/python3", script.string(), "--key", keyHex_, "--port-file", portFile.string()},
                      {dir_ / "stdout", dir_ / "stderr", {}});
  // A failed start leaves port_ at 0 and pid_ negative, so the destructor sends no signal.
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start the collector";
    return;
  }
  // Up to 200 tries 50 ms apart, about ten seconds; a missing, empty or unparsable file counts as
  // not yet written.
  for (int i = 0; i < 200 && port_ == 0; ++i) {
    std::ifstream in(portFile);
    if (!(in >> port_)) port_ = 0;
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port_ == 0) {
    std::ifstream err(dir_ / "stderr");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    ADD_FAILURE() << "the collector did not start: " << text;
  }
}

CollectorProcess::~CollectorProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string CollectorProcess::get(const std::string& path) {
  std::string body;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  EXPECT_EQ(rc, CURLE_OK) << path;
  EXPECT_EQ(status, 200) << path << ": " << body;
  return body;
}

void CollectorProcess::setMode(const std::string& mode) { get("/_mode?set=" + mode); }

void CollectorProcess::reset() { get("/_reset"); }

nlohmann::json CollectorProcess::uploads() {
  const std::string text = get("/_uploads");
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
  return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json CollectorProcess::waitForUploads(std::size_t count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  nlohmann::json all = uploads();
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    all = uploads();
  }
  return all;
}

std::string CollectorProcess::deploymentJson() const {
  nlohmann::json doc;
  doc["analyticsHost"] = "127.0.0.1";
  doc["analyticsPort"] = port_;
  doc["analyticsKey"] = keyHex_;
  return doc.dump();
}

void CollectorProcess::useInThisProcess() const {
  core::DeploymentSettings settings = core::deploymentSettings();
  settings.analyticsHost = "127.0.0.1";
  settings.analyticsPort = port_;
  settings.analyticsKey = keyHex_;
  core::setDeploymentSettings(settings);
}

// Binding to port 0 lets the kernel choose a free loopback port; reading it back and then closing
// the socket leaves a port with no listener.
int closedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace tocata::test
