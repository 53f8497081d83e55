#pragma once
// The program's lines on standard error, in one voice: one prefix (the program's name), names
// from outside shown with their control characters escaped, and how much is said chosen once
// by the command line (--quiet: problems only; --verbose: details too).
#include <cstdint>
#include <string>
#include <string_view>

namespace tocata::core {

enum class Verbosity { quiet, normal, verbose };

// Set at start-up, before other threads run. The defaults: "tocata", normal. Also reads
// TOCATA_TIMING (see TimedPhase).
void setMessageSettings(std::string program, Verbosity verbosity);
Verbosity verbosity();

// Something went wrong: always said.
void sayProblem(std::string_view text);
// What the user should know (a step done, a warning): not with --quiet.
void sayNotice(std::string_view text);
// How a step went in detail (a program started, an entry left out): only with --verbose.
void sayDetail(std::string_view text);

// A line drawn in place on standard error (the progress line, "\r" and the new text): written
// as it is, and open until a line end. A message said while it is open, from any thread, starts
// on a line of its own: the open line is ended first, and the next drawing draws it again below.
// A line end alone ends the open line, and is dropped when no line is open.
void drawInPlace(std::string_view bytes);

// Phase timing, for measuring where an installation's time goes: with TOCATA_TIMING=1 in the
// environment at start-up, each finished phase says "timing PHASE START END", in seconds since
// setMessageSettings, whatever the verbosity. Off, a phase costs one flag check.
class TimedPhase {
 public:
  explicit TimedPhase(std::string name);
  ~TimedPhase();
  TimedPhase(const TimedPhase&) = delete;
  TimedPhase& operator=(const TimedPhase&) = delete;

 private:
  std::string name_;
  std::uint64_t startMs_ = 0;
};

}  // namespace tocata::core
