// The single-byte encodings' tables of code points, generated at build time from the Linux
// decoder's answers (tests/lib/decoding_table.txt), so that every build decodes them alike.
#pragma once

#include <array>
#include <string_view>

namespace tunora {

// A single-byte encoding's code point for each byte; U+FFFD for a byte the encoding leaves
// undefined.
using SingleByteTable = std::array<char16_t, 256>;

// The table of the single-byte encoding named `encoding` (the Encoding Standard's name), or
// null when it is not a single-byte encoding. Any thread.
const SingleByteTable* single_byte_table(std::string_view encoding);

}  // namespace tunora
