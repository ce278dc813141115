// Decoding of response bodies to text: WHATWG Encoding Standard labels, byte order marks and
// replacement of malformed bytes with U+FFFD. ICU does the conversion. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tunora {

// The Encoding Standard's name of the encoding that `label` denotes ("latin1" → "windows-1252"),
// matched without regard to ASCII case or surrounding ASCII white space; nothing for unknown labels.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, when the value holds only visible ASCII and tabs
// and parses as a media type ("type/subtype" with "; name=value" parameters).
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// Decodes `bytes` in the encoding named `encoding` (a name answered by encoding_for_label). A byte
// order mark at the start (UTF-8, UTF-16LE, UTF-16BE) overrides the encoding and is removed.
// Malformed sequences become U+FFFD; decoding never fails. Answers UTF-8.
std::string decode_text(std::string_view bytes, std::string_view encoding);

// A response body as text: the encoding comes from the Content-Type's charset (absent, unknown or
// unparsable means UTF-8), then decode_text.
std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace tunora
