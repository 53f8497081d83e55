#include "platform/guarded_run.h"

#include "platform/debug_output.h"

namespace tocata::platform {

std::string noteGuardedFailure(std::string_view place, const std::exception_ptr& error) noexcept {
  try {
    std::string what;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "an exception that is not a std::exception";
    }
    debugOutput(std::string(place) + ": " + what);
    return what;
  } catch (...) {
    // Out of memory while writing about the failure: the caller still gets to fail.
    return {};
  }
}

}  // namespace tocata::platform
