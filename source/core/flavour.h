#pragma once
// The build flavour: fixed once at start-up, before anything reads it, and never changed.
#include <string>
#include <string_view>

namespace tocata::core {

// Sets the flavour. Returns false when a flavour was already set (the first one stays).
bool initFlavour(std::string_view name);

// The flavour in lower case ("QX" is "qx"), the one spelling every comparison and the
// environment table use. Reading it before initFlavour is a programming error and aborts.
const std::string& flavour();

bool isQx();
bool isEdu();
bool isProd();
bool isProdNa();
bool isProdNaUat();
bool isQ9();     // "q9" or "q9na"
bool isQ9Uat();

}  // namespace tocata::core
