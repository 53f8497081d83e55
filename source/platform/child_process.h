#pragma once
// A child program started from an argument array (never through a shell) that the caller reads
// from, waits for (with or without a time limit) and may kill.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tocata::platform {

// Whether a child's output can be read through a pseudo-terminal here: on Linux; on Windows
// (where a pseudo-console under Wine gives the output nowhere) it is read through a pipe.
#ifdef _WIN32
inline constexpr bool kPseudoTerminals = false;
#else
inline constexpr bool kPseudoTerminals = true;
#endif

// Where the child's standard output and standard error go.
enum class ChildOutput {
  discarded,       // /dev/null
  inherited,       // this process's own standard output and error
  pipe,            // one pipe that the caller reads with ChildProcess::read
  pseudoTerminal,  // one pseudo-terminal that the caller reads with ChildProcess::read
};

struct ChildOptions {
  // A caller that does not read a pipe or terminal must not choose one: a child that fills it
  // stops until someone reads.
  ChildOutput output = ChildOutput::pipe;
  // The pseudo-terminal's fixed size. Programs that buffer their output in blocks when it is not
  // a terminal write it as they go on one; the terminal is raw (no line-end translation, no
  // echo) and its size fixed, so programs that fit their output to the width are predictable.
  unsigned short terminalColumns = 200;
  unsigned short terminalRows = 24;
  // The child's working directory; empty keeps this process's.
  std::filesystem::path workingDirectory;
  // "NAME=VALUE" entries for the child alone, replacing inherited variables of the same name;
  // everything else in this process's environment is passed on.
  std::vector<std::string> environment;
  // Its own session and process group: kill() then also ends whatever the child started, and
  // a Ctrl-C on this process's terminal does not reach it. false keeps it in this process's
  // process group, so a Ctrl-C reaches it as it reaches this process and kill() ends the child
  // alone. A pseudo-terminal always gets its own session (it becomes the child's terminal).
  bool ownSession = true;
};

// One child process. The child gets standard input from /dev/null, the default signal
// dispositions and no blocked signals, and is killed when the thread that started it ends (so
// start it from a thread that lives as long as the child should) or when this process dies.
// Destruction kills a child that is still running and reaps it. One thread uses an object at a
// time.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `argv` (argv[0] included; empty passes the program's path). Returns
  // false with a one-line reason when the program could not be run (missing, not executable,
  // the working directory missing) or a child was already started.
  bool start(const std::filesystem::path& program, const std::vector<std::string>& argv,
             const ChildOptions& options, std::string& error);

  enum class ReadResult { data, timeout, end };
  // Waits up to `timeoutMs` for output and reads at most `capacity` bytes of it. `end` once the
  // child has closed its side (normally: it exited), on a read error, or at once when the
  // output is not a pipe or terminal.
  ReadResult read(char* buffer, std::size_t capacity, std::size_t& got, int timeoutMs);

  // Waits up to `timeoutMs` (negative: without limit) for the child to end. Its exit code
  // (128 + the signal number when a signal ended it; -1 when something else collected it) once
  // it has ended, nothing while it still runs or when no child was started. Output the child
  // wrote before it ended can still be read afterwards.
  std::optional<int> waitFor(int timeoutMs);

  // Waits without limit for the child to end and returns its exit code as waitFor does; -1
  // when no child was started. Closes the output channel.
  int wait();

  // Kills the child (SIGKILL), and with its own session everything in its process group;
  // harmless when it has already ended.
  void kill();

  // Ends the child the polite way first: SIGTERM (with its own session to its whole process
  // group), then, once the child has ended or `graceMs` have passed, SIGKILL to whatever is
  // left of it and its group, so nothing it started in its group outlives it. Reaps it and
  // returns its exit code as waitFor does (128 + SIGTERM when it ended on the request); -1 when
  // no child was started. A child that had already ended is only reaped.
  int terminate(int graceMs);

  bool started() const { return pid_ > 0; }
  int processId() const { return pid_; }

 private:
  bool reap(bool block);
  // Waits up to `timeoutMs` for the child to end without reaping it; true once it has ended.
  bool ended(int timeoutMs);

  int pid_ = -1;
  int pidFd_ = -1;     // Windows: the process's handle
  int outputFd_ = -1;  // Windows: the pipe's handle (Windows handles fit in 32 bits)
#ifdef _WIN32
  int jobHandle_ = -1;  // the job object holding the child and what it starts
#endif
  bool ownGroup_ = false;
  bool reaped_ = false;
  int exitCode_ = -1;
};

}  // namespace tocata::platform
