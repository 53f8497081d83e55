#pragma once
// The unattended install's progress on standard error, in two phases (download, install), each
// shown from 0 to 100 %.
//
// On a terminal one line is redrawn in place: the phase, its percentage, a bar, the bytes, the
// speed and the time left while downloading, the step while installing, and the overall figure.
// It is redrawn at every report and at least once a second without one, so a stall shows: the
// speed held from the last report decays towards 0 once no byte has come for a second, and after
// kStallMs without a byte the time left becomes "stalled" with how long it has lasted. A terminal
// too narrow for the whole line first narrows the bar, then leaves out the overall figure, the bar,
// the bytes, the speed and last the time left. Piped, one line is said per whole percent of a
// phase, one when an installation step begins and one when a download stalls. When the download
// phase ends, one line says what was fetched, how much, and in what time.
//
// The clock and the terminal's width are inputs: every call takes the time in milliseconds and
// every call that may draw takes the width, so the rules hold the same for any clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/i_task_callback.h"

namespace tocata::startup {

struct ProgressOutput {
  // Bytes for the terminal, written and flushed as they are (the redrawn line).
  std::function<void(std::string_view)> draw;
  // One whole line in the program's voice (the receiver adds the prefix and the line end).
  std::function<void(std::string_view)> say;
};

// terminal: redrawn with "erase to the end of the line"; dumbTerminal: redrawn over blanks, for
// terminals without control sequences; piped: whole lines; none: nothing (--quiet).
enum class ProgressMode { terminal, dumbTerminal, piped, none };

class ProgressLine {
 public:
  static constexpr std::uint64_t kRedrawMs = 1000;     // the longest a drawn line goes unredrawn
  static constexpr std::uint64_t kSpeedHoldMs = 1000;  // a reported speed stands this long
  static constexpr std::uint64_t kStallMs = 5000;      // without a byte this long: stalled
  static constexpr int kBarWidth = 20;
  static constexpr int kNarrowestBar = 5;

  ProgressLine(ProgressMode mode, ProgressOutput output);

  // A download pass begins (the first, or again after a restart): `files` are the names of the
  // files fetched and `totalBytes` their size. Its clock and the stall watch start at `nowMs`.
  void startDownload(std::vector<std::string> files, std::uint64_t totalBytes, std::uint64_t nowMs, int columns);
  // The controller's download report: the overall figure (0-90) and bytes a second.
  void download(int overall, int speed, std::uint64_t nowMs, int columns);
  // The controller's installation report: the overall figure (90-100).
  void install(int overall, std::uint64_t nowMs, int columns);
  // An installation step begins.
  void installStep(app::InstallStep step, const std::string& subject, std::uint64_t nowMs, int columns);
  // The time passes without a report: the line is redrawn when kRedrawMs have passed since it
  // was last drawn, and piped output says once that a download stalled.
  void tick(std::uint64_t nowMs, int columns);
  // When tick next has something to do; nullopt while nothing is shown.
  std::optional<std::uint64_t> nextTickMs() const;
  // True while the download phase is shown (not before it, nor once installing began).
  bool downloading() const { return phase_ == Phase::download; }
  // Ends a line drawn in place, so that a message gets a line of its own; the line is drawn
  // again at the next report or tick.
  void breakLine();
  // The progress is over (the installation finished, or the run ends): the line ends and
  // nothing more is drawn.
  void end();

 private:
  enum class Phase { none, download, install };

  void enterInstall(std::uint64_t nowMs);
  void show(std::uint64_t nowMs, int columns);
  void drawLine(std::string line);
  std::string downloadLine(std::uint64_t nowMs, std::size_t width) const;
  std::string installLine(std::size_t width) const;
  std::string stepText() const;
  // The speed to show: the last reported one, held for kSpeedHoldMs after the last byte and
  // decaying afterwards; 0 once stalled; nullopt before any report gave one.
  std::optional<std::uint64_t> shownSpeed(std::uint64_t nowMs) const;
  bool stalled(std::uint64_t nowMs) const;

  const ProgressMode mode_;
  const ProgressOutput output_;

  Phase phase_ = Phase::none;
  int percent_ = 0;  // of the phase, 0-100
  int overall_ = 0;  // 0-100

  // The download pass.
  std::vector<std::string> files_;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t downloadStartMs_ = 0;
  std::uint64_t lastBytesMs_ = 0;  // the last report that showed bytes coming (or the start)
  std::optional<int> reportedSpeed_;
  bool stallSaid_ = false;  // piped: this stall was said

  // The installation phase.
  std::optional<app::InstallStep> step_;
  std::string subject_;

  // The line drawn in place.
  bool lineOpen_ = false;
  std::uint64_t lastDrawMs_ = 0;
  std::size_t lastLineWidth_ = 0;
  // Piped: the last line said, so a line is said only for a new percentage or step.
  std::string lastSaid_;
};

// "1.5 KB", "12.3 MB", "2.05 GB" (powers of 1000).
std::string byteAmount(std::uint64_t bytes);
// "42.3 s" under a minute, else "M:SS" or "H:MM:SS".
std::string duration(std::uint64_t milliseconds);

}  // namespace tocata::startup
