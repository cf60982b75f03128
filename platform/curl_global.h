#pragma once

// libcurl's process-wide start-up, done once for every user of the library (HTTPS, SMTP).

namespace orv {

// True when the library is ready; the first call starts it, later calls give the same answer.
bool CurlGlobalInit();

}  // namespace orv
