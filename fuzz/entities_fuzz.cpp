// Entity and reference decoding of element texts, attribute values and replies, and the shared
// field-text filter.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dfe/xml/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orv::DecodeHtmlEntities(text);
  (void)orv::DecodeXmlAttributeText(text);
  (void)orv::ConvertXmlEntities(text, true, true);
  (void)orv::ConvertXmlEntities(text, true, false);
  (void)orv::PrepareXmlText(true, text, false, ";", true);
  (void)orv::ExtractTagContent(text, "a", false, true, true);
  return 0;
}
