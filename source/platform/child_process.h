#pragma once
// A child program started from an argument array (never through a shell), with its standard
// output and standard error on one pipe or pseudo-terminal that the caller reads.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::platform {

struct ChildOptions {
  // A pseudo-terminal instead of a pipe: programs that buffer their output in blocks when it is
  // not a terminal then write it as they go. The terminal is raw (no line-end translation, no
  // echo) and has a fixed size, so programs that fit their output to the width are predictable.
  bool pseudoTerminal = false;
  unsigned short terminalColumns = 200;
  unsigned short terminalRows = 24;
  // The child's working directory; empty keeps this process's.
  std::filesystem::path workingDirectory;
};

// One child process. The child gets standard input from /dev/null, its own session and
// process group, and is killed when the thread that started it ends (so start it from a
// thread that lives as long as the child should) or when this process dies. Destruction kills
// a child that is still running and reaps it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `argv` (argv[0] included) and this process's environment. Returns
  // false with a one-line reason when the program could not be run (missing, not executable).
  bool start(const std::filesystem::path& program, const std::vector<std::string>& argv,
             const ChildOptions& options, std::string& error);

  enum class ReadResult { data, timeout, end };
  // Waits up to `timeoutMs` for output and reads at most `capacity` bytes of it. `end` once the
  // child has closed its side (normally: it exited) or on a read error.
  ReadResult read(char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs);

  // Kills the child's whole process group; harmless when it has already ended.
  void kill();

  // Waits for the child to end and returns its exit code (128 + signal when killed by one);
  // -1 when no child was started. Closes the output channel.
  int wait();

  bool started() const { return pid_ > 0; }

 private:
  int pid_ = -1;
  int outputFd_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
};

}  // namespace tocata::platform
