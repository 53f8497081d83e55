/*
 * Builds the EngineFailure values the engine reports, each pairing the kind the controller decides
 * by with text for the user, and names each kind for logs.
 */
#include "download/engine_failure.h"

#include "download/download_address.h"

namespace tocata::download {

std::string_view failureKindText(FailureKind kind) {
  switch (kind) {
    case FailureKind::none:
      return "none";
    case FailureKind::addressRefused:
      return "address refused";
    case FailureKind::nameRefused:
      return "name refused";
    case FailureKind::notFound:
      return "not found";
    case FailureKind::cannotWrite:
      return "cannot write";
    case FailureKind::engineFault:
      return "engine fault";
  }
  // Only for a value outside the listed kinds; every listed one returns above.
  return "unknown";
}

EngineFailure cannotWriteFailure(const std::string& file, const std::string& why) {
  return {FailureKind::cannotWrite, "cannot write " + file + (why.empty() ? std::string() : ": " + why)};
}

EngineFailure notFoundFailure(long status) {
  return {FailureKind::notFound, "not found (HTTP " + std::to_string(status) + ")"};
}

EngineFailure addressFailure(std::string_view url) {
  // An accepted address gives the default, kind none, so failed() is false.
  if (auto refusal = refusedDownloadAddress(url)) return {FailureKind::addressRefused, std::move(*refusal)};
  return {};
}

}  // namespace tocata::download
