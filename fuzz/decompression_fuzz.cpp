// gzip, zlib and zip readers, under a small output limit.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dfe/system/compression.h"
#include "dfe/text/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The shift gives 4 * 1,048,576 = 4,194,304, and both readers get the same limit.
  constexpr std::uint64_t kLimit = 4 << 20;
  try {
    (void)orv::DecompressText(bytes, kLimit);
  } catch (const orv::EOrvDFeException&) {
  }
  // A separate try block, so input refused by DecompressText still reaches UnzipText.
  try {
    (void)orv::UnzipText(bytes, kLimit);
  } catch (const orv::EOrvDFeException&) {
  }
  return 0;
}
