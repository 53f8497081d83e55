/*
 * Starts tools/testserver/tls_site.py serve under python3 with a scratch web root and the given or
 * newly made certificates, and takes its port from the first line the site prints. The write end
 * of the site's standard input is kept in toSite_; stop closes it, which makes the site shut nginx
 * down, then waits up to 10 s before killing it. accessLog parses the site's log afresh on each
 * call, and waitForLoggedRequests and bytesSent build on it.
 */
#include "support/nginx_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace tocata::test {

NginxServer::NginxServer() : NginxServer(Options{}) {}

NginxServer::NginxServer(Options options) {
  // root_ must be set before start, which passes it to the site.
  root_ = dir_ / "www";
  std::filesystem::create_directories(root_);
  certificates_ = options.certificates ? *options.certificates : makeTestCertificates(dir_ / "certs");
  start(options);
}

NginxServer::~NginxServer() { stop(); }

void NginxServer::start(const Options& options) {
  // A site that died must fail the test, not kill the test process with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args{"/usr/bin/python3",
                                (sourceDir() / "tools" / "testserver" / "tls_site.py").string(),
                                "serve",
                                "--root",
                                root_.string(),
                                "--state",
                                (dir_ / "nginx").string(),
                                "--cert",
                                certificates_.serverCert.string(),
                                "--key",
                                certificates_.serverKey.string()};
  if (!options.limitRate.empty()) {
    args.push_back("--limit-rate");
    args.push_back(options.limitRate);
  }
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe for nginx";
    return;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    ADD_FAILURE() << "cannot make a pipe for nginx";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toSite_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    ADD_FAILURE() << "cannot start " << args[1];
    return;
  }
  pid_ = pid;
  // The first line is "PORT n" once nginx accepts connections; the site gives up after a few
  // ports (10 s each) and then ends its output, so this read is bounded.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    ADD_FAILURE() << "nginx did not start (its errors are on stderr): '" << line << "'";
    return;
  }
  // For "PORT 8443", substr(5) is "8443" and port_ becomes 8443; after any earlier return port_
  // stays 0.
  port_ = static_cast<unsigned>(std::stoul(line.substr(5)));
}

void NginxServer::stop() {
  if (toSite_ >= 0) ::close(toSite_);  // end of input: the site stops nginx and exits
  toSite_ = -1;
  if (pid_ < 0) return;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms, and WNOHANG makes waitpid return pid_ only once the site has exited; past
  // the deadline the site is killed and then reaped by a blocking wait.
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
  // One line per request: METHOD TARGET STATUS BYTES "RANGE" (tls_site.py's log format).
  std::vector<LogEntry> entries;
  std::ifstream log(dir_ / "nginx" / "access.log");
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    LogEntry entry;
    fields >> entry.method >> entry.uri >> entry.status >> entry.bytesSent;
    // The query is dropped, so "/f.bin?x=1" becomes "/f.bin"; with no '?', find gives npos and the
    // whole target stays.
    entry.uri = entry.uri.substr(0, entry.uri.find('?'));
    std::string rest;
    std::getline(fields, rest);
    const auto open = rest.find('"');
    const auto close = rest.rfind('"');
    // The range is the text between the first and last quote in the rest of the line, so '
    // "bytes=0-99"' gives bytes=0-99; with no quoted part it stays empty.
    if (open != std::string::npos && close > open) entry.range = rest.substr(open + 1, close - open - 1);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool NginxServer::waitForLoggedRequests(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each pass rereads and reparses the whole log, and it returns false once 10 s pass with fewer
  // than count entries.
  while (accessLog().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::uint64_t NginxServer::bytesSent(std::string_view path) const {
  std::uint64_t total = 0;
  for (const auto& entry : accessLog()) {
    // Only exact matches of the query-stripped path count, summed over requests: two requests of
    // 4000 and 6000 bytes give 10000.
    if (entry.uri == path) total += entry.bytesSent;
  }
  return total;
}

void writeDataFile(const std::filesystem::path& path, std::uint64_t size, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(seed);
  // 65536 words, so each pass writes up to 524288 bytes of fresh output from the same generator,
  // which makes the content depend only on size and seed.
  std::vector<std::uint64_t> block(1 << 16);
  std::uint64_t left = size;
  while (left > 0) {
    for (auto& word : block) word = random();
    // The last pass is cut to what is left: size 10000 writes the first 10000 bytes of the first
    // block, and size 0 leaves an empty file.
    const std::uint64_t bytes = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
    left -= bytes;
  }
}

}  // namespace tocata::test
