#pragma once
// Where test binaries find the project and its built programs, and a scratch folder per test.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::test {

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
std::filesystem::path toolPath();       // bin/tocata-tool
std::filesystem::path installerPath();  // bin/tocata-installer

// A fresh, empty folder for the running test, removed by its destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Waits (up to about 5 s) until `path` holds a complete line, as a child process writes it;
// empty when none came.
std::string waitForLine(const std::filesystem::path& path);

// Standard Base64 with padding, written here independently of the product's encoder so tests
// check it rather than repeat it.
std::string base64(std::string_view bytes);

// Starts a program in the background from an argument array (argv[0] is the program; no
// shell). Standard input comes from /dev/null; standard output and error go to the files named
// (empty: this process's own). Entries of `extraEnv` ("NAME=VALUE") replace inherited ones.
// Returns the process id, or -1 when the program could not be started.
struct SpawnOptions {
  std::filesystem::path stdoutFile;
  std::filesystem::path stderrFile;
  std::vector<std::string> extraEnv;
};
int spawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for a process started by spawnProgram: its exit code, or 128 + the signal that ended it.
int waitForProgram(int pid);

// Runs a program with arguments (no shell) and gathers its exit code, stdout and stderr.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {});

}  // namespace tocata::test
