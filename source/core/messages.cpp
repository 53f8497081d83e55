#include "core/messages.h"

#include <cstdio>

#include "core/text_util.h"

namespace tocata::core {
namespace {

// Written once at start-up, before any other thread runs; read afterwards only.
std::string gProgram = "tocata";
Verbosity gVerbosity = Verbosity::normal;

void say(std::string_view text) {
  // One write per line, so lines from several threads do not interleave.
  const std::string line = gProgram + ": " + escapeControlChars(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void setMessageSettings(std::string program, Verbosity verbosity) {
  gProgram = std::move(program);
  gVerbosity = verbosity;
}

Verbosity verbosity() { return gVerbosity; }

void sayProblem(std::string_view text) { say(text); }

void sayNotice(std::string_view text) {
  if (gVerbosity != Verbosity::quiet) say(text);
}

void sayDetail(std::string_view text) {
  if (gVerbosity == Verbosity::verbose) say(text);
}

}  // namespace tocata::core
