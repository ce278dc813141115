// Text helpers every layer may use: strict UTF-8 checks, Unicode white-space trimming, and the
// ASCII-only comparisons and token checks of protocols (HTTP field names, URI schemes). Pure
// functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tunora {

// Strict UTF-8 validation (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends of UTF-8 `text`.
// Malformed bytes end the trimming on their side.
std::string_view trim_unicode_white_space(std::string_view text);

// ASCII white space as web standards count it: tab, line feed, form feed, carriage return, space.
bool is_ascii_white_space(char c);

// Removes ASCII white space from both ends.
std::string_view trim_ascii_white_space(std::string_view text);

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);

// Equal when the texts differ at most in the letter case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// True when `text` begins with `prefix`, ASCII letter case ignored.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// A character of an HTTP token (RFC 9110): a letter, a digit or one of !#$%&'*+-.^_`|~.
bool is_http_token_char(char c);

// An HTTP token: one or more token characters.
bool is_http_token(std::string_view text);

// Lower-case hexadecimal digits of `bytes`, two per byte.
std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace tunora
