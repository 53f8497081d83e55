/*
 * Runs tools/mirror/mirror.py under python3 with a scratch state folder, waits for its READY line,
 * then loads the mirror.json it wrote there into info_, which every accessor reads. The pipe to
 * the mirror's standard input stays open for the object's lifetime. The destructor closes it and
 * waits for the process to exit, and only after that does state_ remove the folder. Request counts
 * come from rescanning the access log named in mirror.json on each call.
 */
#include "support/mirror_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace tocata::test {

MirrorServer::MirrorServer() : MirrorServer(Options{}) {}

MirrorServer::MirrorServer(Options options) {
  int in[2], out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions give the child plain
  // copies on descriptors 0 and 1.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  const std::string script = (sourceDir() / "tools" / "mirror" / "mirror.py").string();
  std::vector<std::string> args{"/usr/bin/python3", script, "--state", state_.path().string(),
                                "--setup-program",
                                (options.setupProgram.empty() ? binaryDir() / "bin" / "demo-setup" : options.setupProgram).string(),
                                "--game-bytes", std::to_string(options.gameBytes)};
  if (!options.limitRate.empty()) {
    args.push_back("--limit-rate");
    args.push_back(options.limitRate);
  }
  if (!options.damagedPackage.empty()) {
    args.push_back("--damaged-package");
    args.push_back(options.damagedPackage);
  }
  if (!options.editorProgram.empty()) {
    args.push_back("--editor-program");
    args.push_back(options.editorProgram.string());
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // With the child's ends closed, a mirror that exits before READY gives the read loop end of file
  // instead of a hang; stdinFd_ is kept even when spawning failed, so the destructor closes it.
  stdinFd_ = in[1];
  if (rc != 0) {
    ::close(out[0]);
    ADD_FAILURE() << "cannot start the mirror";
    return;
  }
  pid_ = pid;
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // An empty line (the mirror's output ended first) also fails here; pid_ is already set, so the
  // destructor still reaps the process.
  if (line != "READY") {
    ADD_FAILURE() << "the mirror did not start: " << line;
    return;
  }
  std::ifstream json(state_ / "mirror.json");
  info_ = nlohmann::json::parse(json);
}

MirrorServer::~MirrorServer() {
  if (stdinFd_ >= 0) ::close(stdinFd_);  // the mirror stops its servers when its input ends
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

namespace {
struct LogTotals {
  std::uint64_t bytes = 0;
  int requests = 0;
};
LogTotals scanLog(const std::filesystem::path& log, const std::string& prefix) {
  LogTotals totals;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string method, target, status;
    std::uint64_t bytes = 0;
    fields >> method >> target >> status >> bytes;
    // Targets match by prefix, so "/files/" counts both "/files/a" and "/files/b"; an empty prefix
    // counts every line.
    if (target.rfind(prefix, 0) == 0) {
      totals.bytes += bytes;
      ++totals.requests;
    }
  }
  return totals;
}
}  // namespace

std::uint64_t MirrorServer::bytesServed(const std::string& prefix) const {
  return scanLog(info_["accessLog"].get<std::string>(), prefix).bytes;
}

int MirrorServer::requests(const std::string& prefix) const {
  return scanLog(info_["accessLog"].get<std::string>(), prefix).requests;
}

void MirrorServer::writeDocument(const std::string& path, const std::string& text) const {
  std::ofstream(www().string() + path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace tocata::test
