// Fuzz target: a response body decoded by its Content-Type. The input is the Content-Type value,
// a line break, then the body bytes. Decoding never fails and always answers valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "lib/text_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::optional<std::string_view> content_type =
      newline == std::string_view::npos ? std::nullopt : std::optional(input.substr(0, newline));
  const std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
  if (!tunora::is_valid_utf8(tunora::decode_body(body, content_type))) std::abort();
  // Every encoding the labels name, straight.
  for (std::string_view label : {"utf-8", "utf-16le", "utf-16be", "windows-1252", "iso-8859-2",
                                 "koi8-r", "shift_jis", "euc-kr", "gb18030", "big5", "x-user-defined",
                                 "iso-2022-jp"}) {
    const auto encoding = tunora::encoding_for_label(label);
    if (encoding && !tunora::is_valid_utf8(tunora::decode_text(body, *encoding))) std::abort();
  }
  return 0;
}
