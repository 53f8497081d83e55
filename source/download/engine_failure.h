#pragma once
// Why an engine gave up on a file: a kind the controller decides by, and the words for the user
// beside it. The controller never reads the words to decide.
#include <optional>
#include <string>
#include <string_view>

namespace tocata::download {

enum class FailureKind {
  none,
  addressRefused,  // an address that is not downloaded (not https, credentials in it)
  nameRefused,     // a file name this engine cannot keep; another engine can
  notFound,        // the server does not have the file (HTTP 404 or 410)
  cannotWrite,     // the file cannot be written where it goes (a full disk, too large a file)
  engineFault,     // the engine itself failed (cannot start, an unexpected error, no file left)
};

// A short name of the kind, for logs and tests.
std::string_view failureKindText(FailureKind kind);

struct EngineFailure {
  FailureKind kind = FailureKind::none;
  std::string text;  // what happened, in words with the file or the server's answer

  bool failed() const { return kind != FailureKind::none; }
  bool operator==(const EngineFailure&) const = default;
};

// "cannot write FILE: WHY" (WHY may be empty).
EngineFailure cannotWriteFailure(const std::string& file, const std::string& why);
// "not found (HTTP STATUS)".
EngineFailure notFoundFailure(long status);
// The refusal of an address that is not downloaded, or no failure.
EngineFailure addressFailure(std::string_view url);

}  // namespace tocata::download
