#pragma once

// GCC 12 reports -Wrestrict for `"literal" + std::string&&` once std::string is inlined (a false
// alarm of its own library code). These wrap the lines where it fires; other compilers ignore them.

#if defined(__GNUC__) && !defined(__clang__)
#define ORV_GCC_NO_WRESTRICT_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define ORV_GCC_NO_WRESTRICT_END _Pragma("GCC diagnostic pop")
#else
#define ORV_GCC_NO_WRESTRICT_BEGIN
#define ORV_GCC_NO_WRESTRICT_END
#endif
