// Fuzz target: the HTTP status-line parser, against the rule written plainly: "HTTP/", a version
// without spaces, one space, three digits from 100 to 999, then the end or a space.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "lib/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::optional<uint16_t> status = tunora::parse_status_line(line);

  std::optional<uint16_t> expected;
  const size_t space = line.find(' ');
  if (line.starts_with("HTTP/") && space != std::string_view::npos && space > 5 &&
      line.size() >= space + 4 && (line.size() == space + 4 || line[space + 4] == ' ')) {
    int code = 0;
    bool digits = true;
    for (size_t i = space + 1; i < space + 4; ++i) {
      digits &= line[i] >= '0' && line[i] <= '9';
      code = code * 10 + (line[i] - '0');
    }
    if (digits && code >= 100) expected = static_cast<uint16_t>(code);
  }
  if (status != expected) std::abort();
  return 0;
}
