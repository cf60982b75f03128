#include "platform/curl_global.h"

#include <curl/curl.h>

namespace orv {

bool CurlGlobalInit() {
  // A function-local static is started once, also when threads call at the same time.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace orv
