/*
 * Recognises the downloader's console lines: the progress readout, the completion notice, write
 * failures, error-trace causes and control-file read errors. Aria2LineSplitter cuts the raw output
 * into whole lines, and each parser takes one such line on its own. The splitter keeps an
 * unfinished line in pending_ between feed calls.
 */
#include "download/aria2_output_parser.h"

#include <charconv>
#include <regex>

namespace tocata::download {
namespace {

// Compiled once per process; std::regex objects are safe to search from several threads.
const std::regex& progressPattern() {
  static const std::regex pattern(
      R"(\[#\w+ [\w\.]+/[\w\.]+\((\d+)\%\) \w+:\d+ DL:([\d\.]+)(\w+) ETA:\w+\])", std::regex::ECMAScript);
  return pattern;
}

const std::regex& completionPattern() {
  static const std::regex pattern(R"(\(OK\):download completed\.)", std::regex::ECMAScript);
  return pattern;
}

}  // namespace

std::optional<Aria2Progress> parseAria2Progress(const std::string& line) {
  std::smatch match;
  if (!std::regex_search(line, match, progressPattern())) return std::nullopt;
  Aria2Progress progress;
  const std::string percent = match[1].str();
  // \d+ always parses; a value too large for an int keeps 0 rather than wrapping.
  std::from_chars(percent.data(), percent.data() + percent.size(), progress.percent);
  const std::string number = match[2].str();
  double speed = 0.0;
  // "[\d\.]+" may be something like "1.2.3"; from_chars then reads the leading "1.2".
  std::from_chars(number.data(), number.data() + number.size(), speed);
  const std::string unit = match[3].str();
  // "DL:1.5MiB" gives 1.5 × 1048576 = 1572864 bytes a second; "KiB", or any other unit, scales by
  // 1024.
  const double scale = unit == "MiB" ? 1048576.0 : unit == "GiB" ? 1073741824.0 : 1024.0;
  progress.speed = static_cast<std::uint64_t>(speed * scale);
  return progress;
}

std::optional<std::string> parseAria2WriteFailure(const std::string& line) {
  static const std::string marker = "Failed to write into the file ";
  const std::size_t at = line.find(marker);
  if (at == std::string::npos) return std::nullopt;
  static const std::string cause = ", cause: ";
  const std::size_t because = line.find(cause, at + marker.size());
  // The marker without a cause still counts as a write failure, so an empty text is returned
  // rather than nothing.
  if (because == std::string::npos) return std::string();
  std::string text = line.substr(because + cause.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<std::string> parseAria2Problem(const std::string& line) {
  static const std::regex pattern(R"(errorCode=\d+ (.*\S))", std::regex::ECMAScript);
  static const std::regex statusPattern(R"(status=(\d{3}))", std::regex::ECMAScript);
  std::smatch match;
  if (!std::regex_search(line, match, pattern)) return std::nullopt;
  const std::string text = match[1].str();
  std::smatch status;
  // A status found anywhere in the words wins: "... status=503" gives "HTTP 503".
  if (std::regex_search(text, status, statusPattern)) return "HTTP " + status[1].str();
  // Words that begin with "URI=" only name the address, so they give nothing.
  if (text.rfind("URI=", 0) == 0) return std::nullopt;
  return text;
}

bool isAria2Completion(const std::string& line) { return std::regex_search(line, completionPattern()); }

bool isAria2ControlFileError(const std::string& line) {
  // Only error-trace lines count, so a line that merely mentions these words elsewhere is ignored.
  if (line.find("errorCode=") == std::string::npos) return false;
  return line.find("ProgressInfoFile") != std::string::npos || line.find("segment file") != std::string::npos ||
         line.find("ctrl file") != std::string::npos;
}

void Aria2LineSplitter::feed(std::string_view block) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] != '\r' && block[i] != '\n') continue;
    std::string_view piece = block.substr(begin, i - begin);
    begin = i + 1;
    // "ab" then "c\r\n": the first feed leaves "ab" pending, the second hands over "abc" at '\r',
    // and the empty piece before '\n' is dropped.
    if (!pending_.empty()) {
      pending_.append(piece);
      std::string line;
      // Swapping empties pending_ before the callback runs.
      line.swap(pending_);
      onLine_(line);
    } else if (!piece.empty()) {
      onLine_(std::string(piece));
    }
  }
  pending_.append(block.substr(begin));
}

}  // namespace tocata::download
