#include "platform/thread_locale.h"

#include <clocale>

// The C runtime converts names by its locale, set per thread only where the runtime allows;
// the program's names are UTF-8 already and libraries are given wide names on Windows, so
// nothing is switched here.
namespace tocata::platform {

ScopedUtf8ThreadLocale::ScopedUtf8ThreadLocale() = default;
ScopedUtf8ThreadLocale::~ScopedUtf8ThreadLocale() = default;

}  // namespace tocata::platform
