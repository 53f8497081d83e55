#pragma once
// Reading the external downloader's console output: cutting the byte stream into lines and
// recognising the progress and completion lines.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tocata::download {

struct Aria2Progress {
  int percent = 0;
  std::uint64_t speed = 0;  // bytes per second
};

// A progress readout such as "[#2089b0 1.2MiB/33MiB(3%) CN:5 DL:1.5MiB ETA:20s]", searched
// anywhere in the line. Speeds in MiB and GiB scale by 2^20 and 2^30, any other unit by 1024.
std::optional<Aria2Progress> parseAria2Progress(const std::string& line);

// True when the line holds "(OK):download completed.".
bool isAria2Completion(const std::string& line);

// True when the line is the program's report that it could not read its control file (the
// ".aria2" file beside the download): the error trace names the control-file reader
// ("...ProgressInfoFile.cc:N] errorCode=1 Failed to read from the segment file ...",
// "... Unsupported ctrl file version", "... total length mismatch", ...).
bool isAria2ControlFileError(const std::string& line);

// The cause the program gives when the system refused a write into its file ("File too large"
// from "... Failed to write into the file /d/f.zip, cause: File too large"); nothing for other
// lines.
std::optional<std::string> parseAria2WriteFailure(const std::string& line);

// What a line of the program's error trace says went wrong: "HTTP 503" for a status it would
// not take ("errorCode=22 The response status is not successful. status=503"), else its words
// after the code ("errorCode=6 Network problem has occurred. cause:Connection refused"); nothing
// for other lines and for those that only name the address.
std::optional<std::string> parseAria2Problem(const std::string& line);

// aria2c's exit statuses for too little disk space and for a failed read or write of a file.
inline constexpr int kAria2ExitNoSpace = 9;
inline constexpr int kAria2ExitFileError = 17;

// The program's exit status for a control file made for another piece length.
inline constexpr int kAria2ExitPieceLengthChanged = 10;
// aria2c's exit status for a resource the server does not have (HTTP 404).
inline constexpr int kAria2ExitNotFound = 3;

// Cuts blocks of output into lines at every carriage return or line feed. A line may arrive
// across several blocks; it is handed over once, whole. Empty pieces between two line ends are
// dropped. Text after the last line end waits for the next block.
class Aria2LineSplitter {
 public:
  explicit Aria2LineSplitter(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
  void feed(std::string_view block);

 private:
  std::function<void(const std::string&)> onLine_;
  std::string pending_;
};

}  // namespace tocata::download
