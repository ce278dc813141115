// Text in the system's code pages (MultiByteToWideChar), for the product core's text decoding
// on Windows. A header free of <windows.h>: the Windows-only sources of the product core use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunora::platform::win {

// `bytes` in code page `code_page` as UTF-8; nothing when the system has no such code page. In a
// single-byte code page each byte the page does not define becomes U+FFFD; a multi-byte code
// page's malformed sequences become what the system makes of them. Any thread.
std::optional<std::string> decode_code_page(std::string_view bytes, unsigned code_page);

}  // namespace tunora::platform::win
