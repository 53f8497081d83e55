/*
 * Runs the Python test server as a child process and talks to it over two pipes, one wired to its
 * standard input and one to its standard output. The constructor writes the route file, spawns the
 * server, and reads its first line, which must be "PORT n"; the port stays 0 when any step fails.
 * After that, each command sends one line of JSON and reads one line of JSON back, all through
 * command() and readLine(). The destructor ends the server by closing its input. It waits briefly
 * for the server to exit, then kills it.
 */
#include "support/test_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

// Passed to posix_spawn so the server inherits this process's environment.
extern char** environ;

namespace tocata::test {
namespace {

// Loops because write may take fewer bytes than asked. On an error it gives up without a word, and
// since SIGPIPE is ignored, a dead server shows up here as -1 and not as a signal.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) {
  // A write to a server that died must fail the test, not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);
  // Given certificates let several servers share one CA. Otherwise a new CA and server certificate
  // are made in this server's scratch folder.
  certificates_ = options.certificates ? *options.certificates
                                       : makeTestCertificates(dir_ / "certs", options.extraDnsNames);
  const auto routesFile = dir_ / "routes.json";
  // The temporary stream is flushed and closed at the end of this statement, before the server
  // reads the file through --routes.
  std::ofstream(routesFile) << options.routes;

  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's ends out of the child, so closing toServer_ later really
  // gives the server end of input. The dup2 onto 0 and 1 clears the flag on the child's own
  // copies. On failure, port_ stays 0 and every command does nothing.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make pipes for the test server";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args{"/usr/bin/python3",
                                (sourceDir() / "tools" / "testserver" / "testserver.py").string(),
                                "--cert",
                                certificates_.serverCert.string(),
                                "--key",
                                certificates_.serverKey.string(),
                                "--routes",
                                routesFile.string(),
                                "--control-stdin"};
  plain_ = options.plain;
  if (plain_) args.push_back("--plain");
  std::vector<char*> argv;
  // posix_spawn wants a null-terminated array of mutable strings; args must outlive the call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Kept even when spawning failed, so the destructor still closes them.
  toServer_ = in[1];
  fromServer_ = out[0];
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the test server";
    return;
  }
  pid_ = pid;
  // Blocks until the server prints its first line. If the server dies first, the read ends empty
  // and the check fails. Example: "PORT 8443" gives substr(5) = "8443", so port_ is 8443.
  const std::string first = readLine();
  if (first.rfind("PORT ", 0) != 0) {
    ADD_FAILURE() << "the test server did not start: '" << first << "'";
    return;
  }
  port_ = static_cast<unsigned>(std::stoul(first.substr(5)));
}

TestServer::~TestServer() {
  if (toServer_ >= 0) ::close(toServer_);  // end of input stops the server
  if (pid_ > 0) {
    int status = 0;
    bool ended = false;
    // Polls up to 100 times at 20 ms, about 2 s, then kills the server and waits without a limit
    // so no zombie remains.
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (fromServer_ >= 0) ::close(fromServer_);
}

// Reads one byte at a time so nothing past the newline is taken from the pipe, since no buffer is
// kept between calls. On end of stream, whatever was read comes back without a newline.
std::string TestServer::readLine() const {
  std::string line;
  char c = 0;
  while (::read(fromServer_, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

nlohmann::json TestServer::command(const nlohmann::json& request) const {
  // Before the server is up, this returns an empty object. Callers then read their defaults, such
  // as a count of 0.
  if (toServer_ < 0 || port_ == 0) return nlohmann::json::object();
  writeAll(toServer_, request.dump() + "\n");
  const std::string line = readLine();
  // Parsing without exceptions turns a bad line into a discarded value, and a reply without "ok"
  // counts as a failure.
  nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
  if (reply.is_discarded() || !reply.value("ok", false)) {
    ADD_FAILURE() << "test server command failed: " << request.dump() << " -> " << line;
    return nlohmann::json::object();
  }
  return reply;
}

std::string TestServer::url(std::string_view pathAndQuery, std::string_view host) const {
  return (plain_ ? "http://" : "https://") + hostPort(host) + std::string(pathAndQuery);
}

std::string TestServer::hostPort(std::string_view host) const {
  // Any colon marks the host as IPv6, which needs brackets before the port.
  const bool ipv6 = host.find(':') != std::string_view::npos;
  const std::string h = ipv6 ? "[" + std::string(host) + "]" : std::string(host);
  return h + ":" + std::to_string(port_);
}

void TestServer::setRoutes(const std::string& json) {
  // Unlike the reply parsing, this parse throws on malformed JSON. setRoutes and addRoutes differ
  // only in the merge flag.
  command({{"cmd", "set_routes"}, {"merge", false}, {"routes", nlohmann::json::parse(json)}});
}

void TestServer::addRoutes(const std::string& json) {
  command({{"cmd", "set_routes"}, {"merge", true}, {"routes", nlohmann::json::parse(json)}});
}

void TestServer::reset(const std::string& json) {
  command({{"cmd", "reset"}, {"routes", nlohmann::json::parse(json)}});
}

int TestServer::count(const std::string& path) const {
  const nlohmann::json reply = command({{"cmd", "counts"}});
  // Each counter queries "counts" afresh. An unknown path or a failed command gives 0.
  return reply.contains("counts") ? reply["counts"].value(path, 0) : 0;
}

int TestServer::countTarget(const std::string& target) const {
  const nlohmann::json reply = command({{"cmd", "counts"}});
  return reply.contains("targets") ? reply["targets"].value(target, 0) : 0;
}

int TestServer::stalled() const {
  const nlohmann::json reply = command({{"cmd", "counts"}});
  return reply.value("stalled", 0);
}

nlohmann::json TestServer::requests() const {
  const nlohmann::json reply = command({{"cmd", "requests"}});
  return reply.contains("requests") ? reply["requests"] : nlohmann::json::array();
}

}  // namespace tocata::test
