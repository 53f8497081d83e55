/*
 * Switches the calling thread's character-type locale to C.UTF-8 only when its codeset is neither
 * "UTF-8" nor "utf8", and the destructor puts the earlier locale back; own_ stays null when
 * nothing was changed.
 */
#include "platform/thread_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace tocata::platform {

ScopedUtf8ThreadLocale::ScopedUtf8ThreadLocale() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  locale_t own = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (own == static_cast<locale_t>(nullptr)) return;  // no UTF-8 locale here: names stay as they come
  own_ = own;
  previous_ = uselocale(own);
}

ScopedUtf8ThreadLocale::~ScopedUtf8ThreadLocale() {
  if (own_ == nullptr) return;
  // The old locale is restored before freeing, so the thread is never left using a freed locale.
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}

}  // namespace tocata::platform
