#include "support/nginx_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>


namespace tocata::test {

namespace {

// A port that was free a moment ago: bound to port 0 and released. nginx may still lose it to
// another process; the caller then tries again.
unsigned pickFreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  unsigned port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool canConnect(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NginxServer::NginxServer() : NginxServer(Options{}) {}

NginxServer::NginxServer(Options options) : options_(std::move(options)) {
  root_ = dir_ / "www";
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(dir_ / "temp");
  if (options_.certificates) {
    certificates_ = *options_.certificates;
  } else {
    // The CA's name is made from its folder and must stay within 64 characters, which the
    // scratch folder (named after the test) can exceed.
    static std::atomic<unsigned> serial{0};
    certDir_ = std::filesystem::temp_directory_path() /
               ("tocata-ngx-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    certificates_ = makeTestCertificates(certDir_);
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    const unsigned port = pickFreePort();
    if (port != 0 && startOn(port)) {
      port_ = port;
      return;
    }
  }
  std::ifstream errors(dir_ / "error.log");
  std::stringstream text;
  text << errors.rdbuf();
  ADD_FAILURE() << "nginx did not start: " << text.str();
}

NginxServer::~NginxServer() {
  stopServer();
  if (!certDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(certDir_, ignored);
  }
}

bool NginxServer::startOn(unsigned port) {
  const auto d = dir_.path().string();
  std::ofstream conf(dir_ / "nginx.conf", std::ios::trunc);
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  types { application/octet-stream bin; }\n  default_type application/octet-stream;\n"
       << "  log_format bytes '$request_method $uri $status $body_bytes_sent \"$http_range\"';\n"
       << "  access_log " << d << "/access.log bytes;\n"
       << "  client_body_temp_path " << d << "/temp/body;\n  proxy_temp_path " << d << "/temp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/temp/scgi;\n"
       << "  sendfile on;\n  keepalive_timeout 30;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << " ssl;\n"
       << "    ssl_certificate " << certificates_.serverCert.string() << ";\n"
       << "    ssl_certificate_key " << certificates_.serverKey.string() << ";\n"
       << "    root " << root_.string() << ";\n";
  if (!options_.limitRate.empty()) conf << "    limit_rate " << options_.limitRate << ";\n";
  conf << "    location / { }\n  }\n}\n";
  conf.close();

  const int pid = spawnProgram({"/usr/sbin/nginx", "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"});
  if (pid < 0) return false;
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: most likely the port was taken
      pid_ = -1;
      return false;
    }
    if (canConnect(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stopServer();
  return false;
}

void NginxServer::stopServer() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

std::string NginxServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<NginxServer::LogEntry> NginxServer::accessLog() const {
  std::vector<LogEntry> entries;
  std::ifstream log(dir_ / "access.log");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    LogEntry entry;
    fields >> entry.method >> entry.uri >> entry.status >> entry.bytesSent;
    std::string rest;
    std::getline(fields, rest);
    const auto open = rest.find('"');
    const auto close = rest.rfind('"');
    if (open != std::string::npos && close > open) entry.range = rest.substr(open + 1, close - open - 1);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool NginxServer::waitForLoggedRequests(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (accessLog().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::uint64_t NginxServer::bytesSent(std::string_view path) const {
  std::uint64_t total = 0;
  for (const auto& entry : accessLog()) {
    if (entry.uri == path) total += entry.bytesSent;
  }
  return total;
}

void writeDataFile(const std::filesystem::path& path, std::uint64_t size, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(1 << 16);
  std::uint64_t left = size;
  while (left > 0) {
    for (auto& word : block) word = random();
    const std::uint64_t bytes = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    left -= bytes;
  }
}

}  // namespace tocata::test
