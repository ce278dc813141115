// The hand-written text helpers: strict UTF-8 validation, Unicode and ASCII white-space trimming
// (what malformed bytes do to it), and the ASCII-only comparisons of protocols.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tunora {
namespace {

using namespace std::string_view_literals;

// The UTF-8 form of `cp` in `length` bytes (1 to 4), shortest or not: overlong forms and code
// points the standard forbids come out as readily as well-formed ones.
std::string encode(unsigned long cp, int length) {
  if (length == 1) return std::string(1, static_cast<char>(cp));
  static constexpr unsigned char kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  std::string out(length, '\0');
  for (int k = length - 1; k > 0; --k, cp >>= 6) out[k] = static_cast<char>(0x80 | (cp & 0x3F));
  out[0] = static_cast<char>(kLeadMarks[length] | cp);
  return out;
}

int shortest_length(unsigned long cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Shows bytes as hex so that a failing row can be read.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return "[" + out + "]";
}

TEST(Utf8, EveryScalarValueInItsShortestFormAndNothingElse) {
  for (unsigned long cp = 0; cp <= 0x1FFFFF; ++cp) {
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    const int shortest = shortest_length(cp);
    const bool scalar = cp <= 0x10FFFF && !surrogate;
    if (shortest < 4 || cp <= 0x10FFFF || cp % 0x1000 == 0) {
      const std::string text = encode(cp, shortest);
      ASSERT_EQ(is_valid_utf8(text), scalar) << std::hex << "U+" << cp << " " << hex(text);
    }
    // The same code point in each longer form is overlong.
    for (int length = shortest + 1; length <= 4; ++length) {
      if (cp % 0x40 != 0 && length > 2) continue;   // every 64th keeps the loop fast
      const std::string text = encode(cp, length);
      ASSERT_FALSE(is_valid_utf8(text)) << std::hex << "U+" << cp << " " << hex(text);
    }
  }
}

TEST(Utf8, MalformedSequencesByTable) {
  const struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {""sv, true},
      {"plain ASCII"sv, true},
      {"a\0b"sv, true},                              // NUL is a character like any other
      {"\xC3\xA9t\xC3\xA9"sv, true},                 // été
      {"\xEF\xBF\xBE\xEF\xB7\x90"sv, true},          // noncharacters U+FFFE, U+FDD0 are well formed
      {"\xF0\x9F\x8E\xB5"sv, true},                  // U+1F3B5
      // Overlong forms, at the edges.
      {"\xC0\x80"sv, false}, {"\xC1\xBF"sv, false}, {"\xE0\x80\x80"sv, false},
      {"\xE0\x9F\xBF"sv, false}, {"\xF0\x80\x80\x80"sv, false}, {"\xF0\x8F\xBF\xBF"sv, false},
      // Surrogates, alone and as a pair in the style of CESU-8.
      {"\xED\xA0\x80"sv, false}, {"\xED\xBF\xBF"sv, false}, {"\xED\xA0\xBD\xED\xB8\x80"sv, false},
      // Above U+10FFFF, and the old five- and six-byte forms.
      {"\xF4\x90\x80\x80"sv, false}, {"\xF5\x80\x80\x80"sv, false}, {"\xF7\xBF\xBF\xBF"sv, false},
      {"\xF8\x88\x80\x80\x80"sv, false}, {"\xFC\x84\x80\x80\x80\x80"sv, false},
      {"\xFE"sv, false}, {"\xFF"sv, false},
      // Truncated at the end of the text.
      {"\xC3"sv, false}, {"ab\xE2\x82"sv, false}, {"\xF0\x9F\x8E"sv, false}, {"\xF4"sv, false},
      // Cut short by the next character.
      {"\xC3" "A"sv, false}, {"\xE2\x82" "A"sv, false}, {"\xF0\x9F\x8E" "A"sv, false},
      {"\xC3\xC3\xA9"sv, false},
      // Stray continuation bytes.
      {"\x80"sv, false}, {"\xBF"sv, false}, {"a\x80" "b"sv, false}, {"\xC3\xA9\xA9"sv, false},
      {"\xF0\x9F\x8E\xB5\x80"sv, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << hex(c.bytes);
}

// A trimming case: the text and what is left of it.
struct Trim {
  std::string_view text, trimmed;
};

// Each case trims to what it says, as a view into the text itself.
void expect_trims(std::string_view (*trim)(std::string_view), std::span<const Trim> cases) {
  for (const auto& c : cases) {
    const std::string_view trimmed = trim(c.text);
    EXPECT_EQ(hex(trimmed), hex(c.trimmed)) << hex(c.text);
    EXPECT_TRUE(trimmed.empty() || (trimmed.data() >= c.text.data() &&
                                    trimmed.data() + trimmed.size() <= c.text.data() + c.text.size()))
        << hex(c.text);
  }
}

TEST(TrimUnicodeWhiteSpace, ByTable) {
  const Trim cases[] = {
      {""sv, ""sv},
      {"   "sv, ""sv},
      // Every White_Space character, nothing left.
      {"\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83"
       "\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A"
       "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80"sv,
       ""sv},
      {" a  b "sv, "a  b"sv},                          // inner space stays
      {"\xE3\x80\x80x\xC2\xA0"sv, "x"sv},              // U+3000 x U+00A0
      {"\xE2\x80\xA8\xC3\xA9\xE2\x80\xA9"sv, "\xC3\xA9"sv},
      {"\0 x"sv, "\0 x"sv},                            // NUL is not white space
      // Look like spaces but are not White_Space: U+200B, U+FEFF, U+180E, U+2060.
      {"\xE2\x80\x8Bx\xE2\x80\x8B"sv, "\xE2\x80\x8Bx\xE2\x80\x8B"sv},
      {"\xEF\xBB\xBFx\xEF\xBB\xBF"sv, "\xEF\xBB\xBFx\xEF\xBB\xBF"sv},
      {"\xE1\xA0\x8Ex\xE2\x81\xA0"sv, "\xE1\xA0\x8Ex\xE2\x81\xA0"sv},
      // Malformed bytes stop the trimming on their side, and only there.
      {" \x80 x "sv, "\x80 x"sv},
      {" x \x80"sv, "x \x80"sv},                      // not the space's continuation
      {" x \xA0"sv, "x \xA0"sv},                      // half of U+00A0
      {" x \xC2"sv, "x \xC2"sv},                      // U+00A0 cut short
      {"\xC2\xA0\xA0"sv, "\xA0"sv},                   // the trailing side stops at the leading one
      {"\xE3\x80 x \xE3\x80"sv, "\xE3\x80 x \xE3\x80"sv},
      {"\xC0\xA0x\xC0\xA0"sv, "\xC0\xA0x\xC0\xA0"sv},  // overlong space
      {"\xED\xA0\x80 \xED\xA0\x80"sv, "\xED\xA0\x80 \xED\xA0\x80"sv},
      // U+2000 followed by a stray byte is no trailing white space.
      {"\xE2\x80\x80x\xE2\x80\x80\x80"sv, "x\xE2\x80\x80\x80"sv},
  };
  expect_trims(trim_unicode_white_space, cases);
}

TEST(TrimAsciiWhiteSpace, ByTable) {
  const Trim cases[] = {
      {""sv, ""sv},
      {" \t\n\f\r"sv, ""sv},
      {"\r\n x y \t"sv, "x y"sv},
      {"\vx\v"sv, "\vx\v"sv},                        // vertical tab is not among them
      {"\xC2\xA0x\xC2\xA0"sv, "\xC2\xA0x\xC2\xA0"sv},  // nor anything beyond ASCII
      {"\0x\0"sv, "\0x\0"sv},
  };
  expect_trims(trim_ascii_white_space, cases);
}

// Protocol names compare in ASCII alone: bytes of other letters are never folded.
TEST(AsciiText, CaseAndTokensTouchOnlyAscii) {
  EXPECT_TRUE(ascii_iequals("Content-TYPE", "content-type"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));   // É and é
  EXPECT_FALSE(ascii_iequals("[", "{"));                 // 0x5B and 0x7B differ by 0x20 too
  EXPECT_FALSE(ascii_iequals("ab", "abc"));
  EXPECT_EQ(ascii_lowercase("HeLLo \xC3\x89Z"), "hello \xC3\x89z");
  EXPECT_TRUE(ascii_istarts_with("HTTPS://x", "https://"));
  EXPECT_FALSE(ascii_istarts_with("http", "https://"));

  const struct {
    std::string_view text;
    bool token;
  } tokens[] = {
      {"Content-Type"sv, true}, {"!#$%&'*+-.^_`|~09azAZ"sv, true}, {""sv, false},
      {"a b"sv, false}, {"a:b"sv, false}, {"a\"b"sv, false}, {"(a)"sv, false},
      {"a\0b"sv, false}, {"\xC3\xA9"sv, false}, {"a\x7F"sv, false},
  };
  for (const auto& t : tokens) EXPECT_EQ(is_http_token(t.text), t.token) << hex(t.text);

  const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(to_hex(bytes), "000fa5ff");
}

}  // namespace
}  // namespace tunora
