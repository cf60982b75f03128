#pragma once

// The certificate's key and its password live in the process's memory: no core file may carry
// them unless the person running the program asks for one.

namespace orv {

// The environment variable that keeps core dumps as the system has them: "1".
inline constexpr const char* kVariavelCoreDump = "VORN_CORE_DUMP";

// Unless kVariavelCoreDump is "1": the core file limit goes to zero and the process becomes
// non-dumpable (no core, no attaching by other processes of the user). Sanitizer builds keep the
// process traceable, which their leak check needs. True when core dumps were turned off.
bool DesligaCoreDumps();

}  // namespace orv
