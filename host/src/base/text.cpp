/*
 * Text helpers in two families: one decodes UTF-8 to check it and to trim Unicode white space, the
 * other works byte by byte on ASCII for case, trimming, HTTP tokens and hex. The UTF-8 functions
 * share one strict decoder, which signals bad bytes with -1. Nothing here keeps state, and the
 * trimming functions return views into the caller's text, which must outlive them.
 */
#include "base/text.h"

namespace tunora {
namespace {

// Decodes one UTF-8 sequence at `i`; answers the code point and advances `i`, or -1 when the
// bytes there are not well-formed.
long decode_utf8_at(std::string_view text, size_t& i) {
  // Unsigned, because where char is signed a byte such as 0xC3 would be negative and pass the
  // ASCII test below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length;
  unsigned long cp;
  // Range of the second byte, narrowed for four leads: 0xE0 and 0xF0 raise the floor to refuse
  // overlong forms, 0xED lowers the ceiling to refuse surrogates, 0xF4 to stop at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3; cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4; cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  // A sequence cut off by the end of the text is refused before its bytes are read.
  if (i + length > text.size()) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return -1;
    // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  i += length;
  return static_cast<long>(cp);
}

bool is_white_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  // The loop has no step of its own: a successful decode moves i on by at least one.
  for (size_t i = 0; i < text.size();)
    if (decode_utf8_at(text, i) < 0) return false;
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Leading: decode forward.
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    const long cp = decode_utf8_at(text, next);
    if (cp < 0 || !is_white_space(cp)) break;
    start = next;
  }
  // Trailing: step back over continuation bytes to each sequence's lead.
  size_t end = text.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    size_t next = lead;
    const long cp = decode_utf8_at(text, next);
    // The decoded sequence must end exactly at end. For the bytes 20 80, the step back reaches the
    // space, which decodes to one byte only, so the stray 80 stays and trimming stops.
    if (cp < 0 || next != end || !is_white_space(cp)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

// Vertical tab (0x0B) is not in this set, though is_white_space counts it.
bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Independent of the locale; bytes outside A to Z, UTF-8 ones included, pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool is_http_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // The view leaves out the literal's closing NUL, so a NUL character is not taken for a token
  // character.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_http_token_char(c)) return false;
  return true;
}

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace tunora
