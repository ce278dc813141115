// The system's own converters behind text decoding: ICU on Linux, the code pages of
// MultiByteToWideChar on Windows. text_decoding.cpp decodes by itself what a system lacks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunora {

// How each system names an encoding; null or 0 where it has no converter of its own.
struct SystemEncoding {
  const char* icu = nullptr;   // ICU's converter name
  unsigned code_page = 0;      // Windows' code page (multi-byte encodings only)
};

// `bytes` decoded to UTF-8 by the system, every malformed or unmapped sequence replaced with
// U+FFFD; nothing when the system has no converter for `encoding`. Any thread.
std::optional<std::string> decode_with_system(std::string_view bytes, const SystemEncoding& encoding);

}  // namespace tunora
