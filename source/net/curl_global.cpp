/*
 * Runs libcurl's global set-up with every feature flag, once per process.
 */
#include "net/curl_global.h"

#include <curl/curl.h>

namespace tocata::net {

void initCurlForProcess() { curl_global_init(CURL_GLOBAL_ALL); }

}  // namespace tocata::net
