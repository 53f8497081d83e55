#pragma once
// The build flavour: fixed once at start-up, before anything reads it, and never changed.
#include <string>
#include <string_view>

namespace tocata::core {

// Sets the flavour. Returns false when a flavour was already set (the first one stays).
bool initFlavour(std::string_view name);

// The flavour as it was given. Reading it before initFlavour is a programming error and aborts.
const std::string& flavour();

// Flavour names compare without regard to letter case.
bool isQx();
bool isEdu();
bool isProd();
bool isProdNa();
bool isProdNaUat();
bool isQ9();     // "q9" or "q9na"
bool isQ9Uat();

}  // namespace tocata::core
