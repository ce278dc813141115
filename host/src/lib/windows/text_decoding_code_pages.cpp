// The system's converters for text decoding on Windows: its code pages.
#include "lib/text_decoding_system.h"
#include "platform/windows/code_pages.h"

namespace tunora {

std::optional<std::string> decode_with_system(std::string_view bytes, const SystemEncoding& encoding) {
  return platform::win::decode_code_page(bytes, encoding.code_page);
}

}  // namespace tunora
