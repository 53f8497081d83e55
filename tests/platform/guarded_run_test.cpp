/*
 * Checks runGuarded and ExceptionCarrier. runGuarded runs a body on a thread of its own. It
 * returns true only when the body returns. Otherwise onFailure hears what() for a std::exception,
 * or a fixed text for anything else. A report that throws in turn must not escape the thread
 * either. ExceptionCarrier keeps the first failure it captures until rethrowIfAny hands it back to
 * the caller.
 */
#include "platform/guarded_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace tocata::platform {
namespace {

// Each body runs on a thread of its own, as thread bodies do: a failure that escaped would end
// the test process.
TEST(GuardedRun, NothingLeavesAThreadWhateverTheBodyThrowsAndTheFailureIsReportedWithItsText) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool returns;
    std::string reported;  // what onFailure hears; unset when it is not called
  };
  // The system_error row expects whatever what() gives for the same error, because that text comes
  // from the standard library and is not fixed by the test.
  const Case cases[] = {
      {"returns", [] {}, true, "<not called>"},
      {"std::exception", [] { throw std::runtime_error("disk on fire"); }, false, "disk on fire"},
      {"no thread", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                                 "thread"); },
       false, std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread").what()},
      {"not a std::exception", [] { throw 42; }, false, "an exception that is not a std::exception"},
  };
  for (const auto& c : cases) {
    bool returned = false;
    std::string reported = "<not called>";
    // The lambda captures by reference; join comes before the reads, so the thread's writes are
    // seen and the locals outlive the thread.
    std::thread thread([&] {
      returned = runGuarded("test", c.body, [&](const std::string& what) { reported = what; });
    });
    thread.join();
    EXPECT_EQ(returned, c.returns) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
  }
}

TEST(GuardedRun, AFailureReportThatThrowsIsContainedToo) {
  bool returned = true;
  std::thread thread([&] {
    returned = runGuarded(
        "test", [] { throw std::runtime_error("first"); }, [](const std::string&) { throw 7; });
  });
  thread.join();
  EXPECT_FALSE(returned);
}

// capture returns true when the callable returns and false when it throws. The second failure is
// dropped so the first stays held, and rethrowIfAny empties the carrier.
TEST(ExceptionCarrier, KeepsTheFirstFailureUntilTheCallerRethrowsIt) {
  ExceptionCarrier carrier;
  EXPECT_TRUE(carrier.capture([] {}));
  EXPECT_FALSE(carrier.holds());
  EXPECT_NO_THROW(carrier.rethrowIfAny());
  EXPECT_FALSE(carrier.capture([] { throw std::runtime_error("first"); }));
  EXPECT_FALSE(carrier.capture([] { throw std::runtime_error("second"); }));
  ASSERT_TRUE(carrier.holds());
  try {
    carrier.rethrowIfAny();
    ADD_FAILURE() << "nothing was rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_FALSE(carrier.holds());  // rethrown once
}

}  // namespace
}  // namespace tocata::platform
