// Fuzz target: the Content-Type parser and the encoding labels. A charset found is a part of the
// value; a label's encoding is answered by its own name again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/text_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto charset = tunora::charset_of_content_type(input)) {
    if (charset->size() > input.size()) std::abort();
    if (const auto encoding = tunora::encoding_for_label(*charset)) {
      if (tunora::encoding_for_label(*encoding) != encoding) std::abort();
    }
  }
  if (const auto encoding = tunora::encoding_for_label(input)) {
    if (tunora::encoding_for_label(*encoding) != encoding) std::abort();
  }
  return 0;
}
