#include "core/messages.h"

#include <cstdio>

#include "core/text_util.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/thread_annotations.h"

namespace tocata::core {
namespace {

// Written once at start-up, before any other thread runs; read afterwards only.
std::string gProgram = "tocata";
Verbosity gVerbosity = Verbosity::normal;
bool gTiming = false;
std::uint64_t gTimingStartMs = 0;

// Standard error's line drawn in place: whether one is open, so a message can end it first.
platform::Mutex gLineMutex;
bool gLineOpen GUARDED_BY(gLineMutex) = false;

void write(std::string_view bytes) {
  // A write that fails (a closed terminal, a full disk) never stops the program: nothing is
  // left to tell it to.
  static_cast<void>(std::fwrite(bytes.data(), 1, bytes.size(), stderr));
  std::fflush(stderr);
}

void say(std::string_view text) {
  // One write per line, so lines from several threads do not interleave.
  const std::string line = gProgram + ": " + escapeControlChars(text) + "\n";
  platform::MutexLock lock(gLineMutex);
  if (gLineOpen) write("\n");
  gLineOpen = false;
  write(line);
}

}  // namespace

void setMessageSettings(std::string program, Verbosity verbosity) {
  gProgram = std::move(program);
  gVerbosity = verbosity;
  gTiming = platform::environmentVariable("TOCATA_TIMING").value_or("") == "1";
  gTimingStartMs = platform::tickCount();
}

Verbosity verbosity() { return gVerbosity; }

void sayProblem(std::string_view text) { say(text); }

void sayNotice(std::string_view text) {
  if (gVerbosity != Verbosity::quiet) say(text);
}

void sayDetail(std::string_view text) {
  if (gVerbosity == Verbosity::verbose) say(text);
}

void drawInPlace(std::string_view bytes) {
  platform::MutexLock lock(gLineMutex);
  if (bytes == "\n" && !gLineOpen) return;
  write(bytes);
  gLineOpen = !bytes.empty() && bytes.back() != '\n';
}

TimedPhase::TimedPhase(std::string name) {
  if (!gTiming) return;
  name_ = std::move(name);
  startMs_ = platform::tickCount();
}

TimedPhase::~TimedPhase() {
  if (!gTiming) return;
  const std::uint64_t endMs = platform::tickCount();
  char times[64];
  std::snprintf(times, sizeof times, " %.3f %.3f", static_cast<double>(startMs_ - gTimingStartMs) / 1000.0,
                static_cast<double>(endMs - gTimingStartMs) / 1000.0);
  say("timing " + name_ + times);
}

}  // namespace tocata::core
