/*
 * Resolves the source and build trees and the built programs, makes scratch folders named after
 * the running test, and offers file and base64 helpers. On non-Windows builds, runProgram chains
 * spawnProgram, waitForProgram and readFile through a scratch folder that holds the program's
 * output. waitForLine polls a file until it ends with a newline.
 */
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#ifndef _WIN32
extern char** environ;
#endif

namespace tocata::test {

std::filesystem::path sourceDir() { return TOCATA_SOURCE_DIR; }
std::filesystem::path binaryDir() { return TOCATA_BINARY_DIR; }
std::filesystem::path toolPath() { return binaryDir() / "bin" / "tocata-tool"; }
std::filesystem::path installerPath() { return binaryDir() / "bin" / "tocata-installer"; }

ScratchDir::ScratchDir() {
  std::random_device rd;
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  // Parameterized test names hold '/', which would add folder levels to the path, so each one
  // becomes '_'.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = std::filesystem::temp_directory_path() /
          ("tocata-test-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 100000));
  // Clears any folder left with the same name before making a fresh one.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char ch : bytes) {
    // Only the low bits of buffer are ever read, so bits shifted out of the top do no harm. For
    // "M" (0x4D) this emits 'T', the last 2 bits give 'Q', and padding makes "TQ==".
    buffer = (buffer << 8) | static_cast<unsigned char>(ch);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 63]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

// Programs are started from the Linux side only: the Windows build's tests start none this way.
#ifndef _WIN32
int spawnProgram(const std::vector<std::string>& args, const SpawnOptions& options) {
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // An inherited entry is dropped when an extra entry has the same name, so with extraEnv
    // {"HOME=/x"} the child sees only HOME=/x.
    for (const auto& extra : options.extraEnv) replaced = replaced || nameOf(extra) == nameOf(entry);
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), options.extraEnv.begin(), options.extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is always /dev/null; an output stream without a file is inherited.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!options.stderrFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int waitForProgram(int pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A normal exit gives its status and a signal gives 128 plus its number, so SIGKILL gives 137; a
  // failed spawn's -1 pid gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv) {
  ScratchDir io;
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  // The output files are read only after the program has exited, and io removes them on return.
  result.exitCode = waitForProgram(spawnProgram(argv, {io / "out", io / "err", extraEnv}));
  result.out = readFile(io / "out");
  result.err = readFile(io / "err");
  return result;
}
#endif

std::string waitForLine(const std::filesystem::path& path) {
  // Up to 500 tries 10 ms apart, about 5 s; it returns the whole file once the file ends in a
  // newline, else an empty string.
  for (int i = 0; i < 500; ++i) {
    std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace tocata::test
