#pragma once
// The barrier that every thread body, and every callback that C code (libcurl, GLib) calls, runs
// behind. An exception that leaves a thread ends the process (std::terminate), and one that
// unwinds through C frames leaves the C library in an undefined state; here it is caught,
// whatever its type, written to the debug output under the place's name, and handed to the
// place's own way of failing (an engine reports it failed, the worker ends as failed).
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace tocata::platform {

// Writes "<place>: <what the exception says>" to the debug output and returns the second part
// (empty if even that cannot be made). Only for the exception being handled.
std::string noteGuardedFailure(std::string_view place, const std::exception_ptr& error) noexcept;

// Runs `body()`; true when it returned. When it throws, the failure is noted (see above) and
// `onFailure(what)` runs with the exception's text; an exception from `onFailure` is noted too.
// Nothing ever leaves this call.
template <typename Body, typename OnFailure>
bool runGuarded(std::string_view place, Body&& body, OnFailure&& onFailure) noexcept {
  std::string what;
  try {
    std::forward<Body>(body)();
    return true;
  } catch (...) {
    what = noteGuardedFailure(place, std::current_exception());
  }
  try {
    std::forward<OnFailure>(onFailure)(what);
  } catch (...) {
    // The failure could not even be reported: it is only noted, there is nowhere else to go.
    (void)noteGuardedFailure(place, std::current_exception());
  }
  return false;
}

// The same where a failure needs nothing but the note (the place's owner reports on its own).
template <typename Body>
bool runGuarded(std::string_view place, Body&& body) noexcept {
  return runGuarded(place, std::forward<Body>(body), [](const std::string&) {});
}

// Carries an exception across C frames: a callback that C code calls runs its work through
// `capture`, which keeps what the work throws and returns false (the callback then tells the C
// code to stop, e.g. a libcurl write callback returns 0); once the C code has returned, the C++
// caller calls `rethrowIfAny` and the exception goes on from there. One thread at a time.
class ExceptionCarrier {
 public:
  template <typename Work>
  bool capture(Work&& work) noexcept {
    try {
      std::forward<Work>(work)();
      return true;
    } catch (...) {
      if (!error_) error_ = std::current_exception();
      return false;
    }
  }
  bool holds() const { return error_ != nullptr; }
  void rethrowIfAny() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::exception_ptr error_;
};

}  // namespace tocata::platform
