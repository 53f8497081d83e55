/*
 * Asks sysconf for the online processor count, turning the -1 failure into 0.
 */
#include "platform/processor_count.h"

#include <unistd.h>

namespace tocata::platform {

unsigned processorCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 0u;
}

}  // namespace tocata::platform
