#include "core/flavour.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/text_util.h"

namespace tocata::core {
namespace {

struct FlavourState {
  std::string name;
  bool qx = false, edu = false, prod = false, prodNa = false, prodNaUat = false, q9 = false, q9Uat = false;
};

std::mutex gInitMutex;
FlavourState gState;                 // written once under gInitMutex, then read-only
std::atomic<bool> gReady{false};     // release/acquire publishes gState

const FlavourState& state() {
  if (!gReady.load(std::memory_order_acquire)) {
    std::fputs("tocata: the build flavour was read before it was set\n", stderr);
    std::abort();
  }
  return gState;
}

}  // namespace

bool initFlavour(std::string_view name) {
  std::lock_guard lock(gInitMutex);
  if (gReady.load(std::memory_order_relaxed)) return false;
  // Kept in lower case, however the build spelled it: every comparison with a flavour name
  // (the predicates, the environment table, the window) then agrees without case folding.
  const std::string lower = asciiLower(name);
  gState.name = lower;
  gState.qx = lower == "qx";
  gState.edu = lower == "edu";
  gState.prod = lower == "prod";
  gState.prodNa = lower == "prodna";
  gState.prodNaUat = lower == "prodnauat";
  gState.q9 = lower == "q9" || lower == "q9na";
  gState.q9Uat = lower == "q9uat";
  gReady.store(true, std::memory_order_release);
  return true;
}

const std::string& flavour() { return state().name; }
bool isQx() { return state().qx; }
bool isEdu() { return state().edu; }
bool isProd() { return state().prod; }
bool isProdNa() { return state().prodNa; }
bool isProdNaUat() { return state().prodNaUat; }
bool isQ9() { return state().q9; }
bool isQ9Uat() { return state().q9Uat; }

}  // namespace tocata::core
