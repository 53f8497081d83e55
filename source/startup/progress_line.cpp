/*
 * Turns the controller's download and install reports into progress text. The reporting calls
 * update the phase, percentage, overall figure, speed and step, and each then calls show. In piped
 * mode show says a plain line whenever it changes. On a terminal show builds the widest layout
 * that fits and redraws it over the previous line with a carriage return. The event loop uses tick
 * and nextTickMs to redraw between reports and to notice stalls. Leaving the download phase prints
 * a one-line summary, and end closes the line and stops all output.
 */
#include "startup/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/text_util.h"

namespace tocata::startup {
namespace {

// Columns a text takes: one per character (UTF-8 continuation bytes take none).
std::size_t widthOf(std::string_view text) {
  // Only lead bytes and ASCII bytes are counted, so a two-byte UTF-8 character takes one column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text cut to `width` columns, never inside a character.
std::string cutToWidth(std::string text, std::size_t width) {
  std::size_t columns = 0;
  // Continuation bytes are skipped, so the cut falls on the lead byte of the first character past
  // `width`. For "abcd" with width 3, the cut is at index 3, giving "abc".
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (columns == width) {
      text.resize(at);
      break;
    }
    ++columns;
  }
  return text;
}

// "M:SS", or "H:MM:SS" from an hour.
std::string clockTime(std::uint64_t seconds) {
  char text[48];
  // For example, 3725 seconds gives "1:02:05" and 125 seconds gives "2:05".
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string percentText(int percent) {
  char text[8];
  // Clamping keeps the text within "100%" and the buffer. The width of 3 pads small values, as in
  // "  7%", so the line does not shift while the figure grows.
  std::snprintf(text, sizeof text, "%3d%%", std::clamp(percent, 0, 100));
  return text;
}

std::string bar(int percent, int width) {
  // Integer division rounds down: 37 % of 20 gives 7 marks and 13 blanks. The clamp keeps `width -
  // filled` from going negative.
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return " [" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), ' ') +
         "]";
}

// "A", "A and B", "A, B and C".
std::string listOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Every name but the first gets a separator, and the last one gets " and ". Three names give
    // "A, B and C".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += core::escapeControlChars(names[i]);
  }
  return text;
}

// What the line may leave out, tried in order until it fits: first the bar narrows, then the
// overall figure, the bar, the bytes, the speed and the time left go.
struct Layout {
  // The layouts below list only their leading fields, so the rest keep these defaults.
  int bar = ProgressLine::kBarWidth;  // 0: no bar
  bool overall = true;
  bool bytes = true;
  bool speed = true;
  bool eta = true;
};

std::vector<Layout> layouts() {
  std::vector<Layout> all;
  // This gives sixteen full layouts with the bar narrowing from 20 to 5 columns. Five more follow,
  // each dropping one further part, so there are 21 in all.
  for (int width = ProgressLine::kBarWidth; width >= ProgressLine::kNarrowestBar; --width) all.push_back({width});
  all.push_back({ProgressLine::kNarrowestBar, false});
  all.push_back({0, false});
  all.push_back({0, false, false});
  all.push_back({0, false, false, false});
  all.push_back({0, false, false, false, false});
  return all;
}

}  // namespace

std::string byteAmount(std::uint64_t bytes) {
  char text[32];
  const auto value = static_cast<double>(bytes);
  // The units are decimal: 999 gives "999 B" and 1500 gives "1.5 KB".
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f KB", value / 1e3);
  } else if (bytes < 1000ULL * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", value / 1e9);
  }
  return text;
}

std::string duration(std::uint64_t milliseconds) {
  // For example, 61500 ms is past the minute and goes to clockTime(61), which gives "1:01".
  if (milliseconds < 60 * 1000) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
  }
  return clockTime(milliseconds / 1000);
}

ProgressLine::ProgressLine(ProgressMode mode, ProgressOutput output) : mode_(mode), output_(std::move(output)) {}

void ProgressLine::startDownload(std::vector<std::string> files, std::uint64_t totalBytes, std::uint64_t nowMs,
                                 int columns) {
  // A restart continues the same phase: its time counts from the first pass.
  if (phase_ != Phase::download) downloadStartMs_ = nowMs;
  phase_ = Phase::download;
  files_ = std::move(files);
  totalBytes_ = totalBytes;
  percent_ = 0;
  overall_ = 0;
  // The stall watch and the speed start over with each pass. The speed shows as "--.-" until a
  // report brings one.
  lastBytesMs_ = nowMs;
  reportedSpeed_.reset();
  stallSaid_ = false;
  show(nowMs, columns);
}

void ProgressLine::download(int overall, int speed, std::uint64_t nowMs, int columns) {
  // A late report of an engine after the installation began changes nothing.
  if (phase_ == Phase::install) return;
  // A report that comes before startDownload opens the phase with no file list and a size of 0.
  if (phase_ == Phase::none) startDownload({}, 0, nowMs, columns);
  // The download phase covers overall figures 0-90: an overall of 45 gives 50 % and 90 gives 100
  // %.
  const int percent = std::clamp(overall * 100 / 90, 0, 100);
  // A higher percentage or any speed counts as bytes arriving. That restarts the stall watch and
  // lets a later stall be said again.
  if (percent > percent_ || speed > 0) {
    lastBytesMs_ = nowMs;
    stallSaid_ = false;
  }
  percent_ = percent;
  overall_ = std::clamp(overall, 0, 100);
  reportedSpeed_ = std::max(speed, 0);
  show(nowMs, columns);
}

void ProgressLine::install(int overall, std::uint64_t nowMs, int columns) {
  if (phase_ != Phase::install) enterInstall(nowMs);
  // The install phase covers overall 90-100: an overall of 95 gives 50 %.
  percent_ = std::clamp((overall - 90) * 10, 0, 100);
  overall_ = std::clamp(overall, 0, 100);
  show(nowMs, columns);
}

void ProgressLine::installStep(app::InstallStep step, const std::string& subject, std::uint64_t nowMs, int columns) {
  if (phase_ != Phase::install) enterInstall(nowMs);
  step_ = step;
  // Names from the release documents: their control characters are shown escaped.
  subject_ = core::escapeControlChars(subject);
  show(nowMs, columns);
}

void ProgressLine::enterInstall(std::uint64_t nowMs) {
  if (phase_ == Phase::download) {
    // The open line is ended first, so the summary gets a line of its own. Its time runs from the
    // first pass's start, so restarts are included.
    breakLine();
    if (mode_ != ProgressMode::none) {
      output_.say("fetched " + (files_.empty() ? std::string("the release files") : listOf(files_)) + ": " +
                  byteAmount(totalBytes_) + " in " + duration(nowMs - downloadStartMs_));
    }
  }
  phase_ = Phase::install;
  percent_ = 0;
  // The overall figure picks up where the download's 90 left it.
  overall_ = 90;
  step_.reset();
  subject_.clear();
}

void ProgressLine::tick(std::uint64_t nowMs, int columns) {
  if (mode_ == ProgressMode::none || phase_ == Phase::none) return;
  if (mode_ == ProgressMode::piped) {
    // In piped mode this prints one notice per stall. download() clears stallSaid_ once bytes come
    // again.
    if (!stallSaid_ && stalled(nowMs)) {
      stallSaid_ = true;
      output_.say("download stalled at " + std::to_string(percent_) + "%: no data for " +
                  std::to_string(kStallMs / 1000) + " s; waiting for the server");
    }
    return;
  }
  // With no line open (after breakLine), the line is drawn at once. Otherwise it is drawn when
  // kRedrawMs have passed.
  if (!lineOpen_ || nowMs >= lastDrawMs_ + kRedrawMs) show(nowMs, columns);
}

std::optional<std::uint64_t> ProgressLine::nextTickMs() const {
  if (mode_ == ProgressMode::none || phase_ == Phase::none) return std::nullopt;
  if (mode_ == ProgressMode::piped) {
    // Piped output only watches for a stall, so nothing is due once a stall was said, outside the
    // download phase, or at 100 %.
    if (phase_ != Phase::download || stallSaid_ || percent_ >= 100) return std::nullopt;
    return lastBytesMs_ + kStallMs;
  }
  // With no line open, lastDrawMs_ lies in the past, so a redraw is due at once. The caller clamps
  // it to now.
  return lineOpen_ ? lastDrawMs_ + kRedrawMs : lastDrawMs_;
}

void ProgressLine::breakLine() {
  if (lineOpen_) output_.draw("\n");
  lineOpen_ = false;
  // Resetting the width means the next dumb-terminal draw pads nothing.
  lastLineWidth_ = 0;
}

void ProgressLine::end() {
  breakLine();
  phase_ = Phase::none;
}

bool ProgressLine::stalled(std::uint64_t nowMs) const {
  return phase_ == Phase::download && percent_ < 100 && nowMs >= lastBytesMs_ + kStallMs;
}

std::optional<std::uint64_t> ProgressLine::shownSpeed(std::uint64_t nowMs) const {
  if (stalled(nowMs)) return 0;
  if (!reportedSpeed_) return std::nullopt;
  const auto speed = static_cast<std::uint64_t>(*reportedSpeed_);
  // If the clock reads earlier than lastBytesMs_, the quiet time is taken as 0 instead of wrapping
  // around. For example, 2,000,000 B/s after 4000 ms of quiet shows 2,000,000 × 1000 / 4000 =
  // 500,000 B/s.
  const std::uint64_t quiet = nowMs > lastBytesMs_ ? nowMs - lastBytesMs_ : 0;
  // The bytes of the last report spread over the time since: the speed falls as the quiet lasts.
  return quiet <= kSpeedHoldMs ? speed : speed * kSpeedHoldMs / quiet;
}

std::string ProgressLine::stepText() const {
  if (!step_) return {};
  switch (*step_) {
    case app::InstallStep::setupProgram:
      return "setup program" + (subject_.empty() ? std::string() : " " + subject_);
    case app::InstallStep::preparingWine:
      return "preparing Wine";
    case app::InstallStep::unpacking:
      return "unpacking" + (subject_.empty() ? std::string() : " " + subject_);
    case app::InstallStep::launchers:
      return "launchers";
  }
  // This is reached only for a value outside the listed steps.
  return {};
}

std::string ProgressLine::downloadLine(std::uint64_t nowMs, std::size_t width) const {
  const auto percent = static_cast<std::uint64_t>(percent_);
  // The size is split into whole hundreds and a remainder, so totalBytes_ × percent never
  // overflows. For 1050 bytes at 50 %: 10 × 50 + 50 × 50 / 100 = 525.
  const std::uint64_t done = totalBytes_ / 100 * percent + totalBytes_ % 100 * percent / 100;
  const std::optional<std::uint64_t> speed = shownSpeed(nowMs);
  std::string eta;
  if (stalled(nowMs)) {
    eta = "stalled " + clockTime((nowMs - lastBytesMs_) / 1000);
  } else if (speed && *speed > 0) {
    // percent_ is at most 100, so done never exceeds totalBytes_. For example, 10 MB left at 1
    // MB/s gives "0:10".
    eta = "ETA " + clockTime((totalBytes_ - done) / *speed);
  } else {
    eta = "ETA --:--";
  }
  std::string line;
  // The first layout that fits wins. If none fits, the last one tried, the bare percentage, is
  // cut.
  for (const Layout& layout : layouts()) {
    line = "download " + percentText(percent_);
    if (layout.bar > 0) line += bar(percent_, layout.bar);
    if (layout.bytes) line += "  " + byteAmount(done) + " / " + byteAmount(totalBytes_);
    if (layout.speed) line += "  " + (speed ? byteAmount(*speed) : std::string("--.- KB")) + "/s";
    if (layout.eta) line += "  " + eta;
    if (layout.overall) line += "  (overall " + std::to_string(overall_) + "%)";
    if (widthOf(line) <= width) return line;
  }
  return cutToWidth(line, width);
}

std::string ProgressLine::installLine(std::size_t width) const {
  const std::string step = stepText();
  std::string line;
  for (const Layout& layout : layouts()) {
    // Eighteen layouts have bytes set. After them the loop stops holding the no-bar layout, which
    // is then cut.
    if (!layout.bytes) break;  // what is left to leave out is the step itself: it is cut instead
    line = "install  " + percentText(percent_);
    if (layout.bar > 0) line += bar(percent_, layout.bar);
    if (!step.empty()) line += "  " + step;
    if (layout.overall) line += "  (overall " + std::to_string(overall_) + "%)";
    if (widthOf(line) <= width) return line;
  }
  return cutToWidth(line, width);
}

void ProgressLine::show(std::uint64_t nowMs, int columns) {
  if (mode_ == ProgressMode::none || phase_ == Phase::none) return;
  if (mode_ == ProgressMode::piped) {
    std::string line = (phase_ == Phase::download ? "download " : "install ") + std::to_string(percent_) + "%";
    if (phase_ == Phase::install && step_) line += " (" + stepText() + ")";
    // The say call happens only when the text changes, so repeated reports at the same percent
    // stay silent.
    if (line != lastSaid_) output_.say(line);
    lastSaid_ = std::move(line);
    return;
  }
  // A line as wide as the terminal would wrap, and "\r" could not take it back.
  const std::size_t width = static_cast<std::size_t>(std::max(columns, 20) - 1);
  drawLine(phase_ == Phase::download ? downloadLine(nowMs, width) : installLine(width));
  lastDrawMs_ = nowMs;
}

void ProgressLine::drawLine(std::string line) {
  const std::size_t width = widthOf(line);
  if (mode_ == ProgressMode::dumbTerminal) {
    // No "erase to the end of the line": blanks cover what is left of the longer line before.
    if (lineOpen_ && width < lastLineWidth_) line += std::string(lastLineWidth_ - width, ' ');
    output_.draw("\r" + line);
  } else {
    // "\033[K" erases whatever remains of a longer previous line.
    output_.draw("\r\033[K" + line);
  }
  // The width is kept so the next dumb-terminal draw knows how many blanks to add.
  lastLineWidth_ = width;
  lineOpen_ = true;
}

}  // namespace tocata::startup
