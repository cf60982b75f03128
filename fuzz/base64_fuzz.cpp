// Base64: decoding any text, and encoding then decoding any bytes back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)orv::IsBase64Text(bytes);
  try {
    (void)orv::DecodeBase64(bytes);
  } catch (const orv::EOrvDFeException&) {
  }
  if (orv::DecodeBase64(orv::EncodeBase64(bytes)) != bytes) std::abort();
  return 0;
}
