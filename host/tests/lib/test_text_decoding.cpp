// Body decoding: WHATWG labels, Content-Type parsing, byte order marks, U+FFFD.
#include <gtest/gtest.h>

#include "lib/text_decoding.h"

namespace tunora {
namespace {

// Matching ignores case and the blanks or tabs around a label, so " UTF8\t" gives UTF-8. Several
// labels share one encoding: latin1, ascii and us-ascii all come out as windows-1252. An unknown
// or empty label gives no encoding rather than a default.
TEST(TextDecoding, LabelsFollowTheEncodingStandard) {
  const std::pair<const char*, const char*> cases[] = {
      {"utf-8", "UTF-8"},       {" UTF8\t", "UTF-8"},          {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"}, {"ascii", "windows-1252"},   {"us-ascii", "windows-1252"},
      {"iso-8859-2", "ISO-8859-2"}, {"cp1250", "windows-1250"}, {"sjis", "Shift_JIS"},
      {"gb2312", "GBK"},          {"utf-16", "UTF-16LE"},      {"iso-2022-kr", "replacement"},
      {"koi8-ru", "KOI8-U"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(encoding_for_label(label), name) << label;
  EXPECT_FALSE(encoding_for_label("utf-7"));
  EXPECT_FALSE(encoding_for_label("latin-1"));
  EXPECT_FALSE(encoding_for_label(""));
}

// A fault in the value discards a charset that was already readable: "latin1 x" yields nothing. A
// good charset comes back as written, without its quotes but with its capitals; turning it into an
// encoding is the work of encoding_for_label.
TEST(TextDecoding, CharsetOfAWellFormedContentTypeOnly) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/html;CHARSET=\"utf-8\"", "utf-8"},
      {"application/json; q=1; charset=koi8-r", "koi8-r"},
      {"text/plain", std::nullopt},
      {"text/plain;", std::nullopt},
      {"text; charset=latin1", std::nullopt},           // no subtype
      {"text/plain; charset", std::nullopt},            // parameter without value
      {"text/plain; charset=\"latin1", std::nullopt},   // unterminated quote
      {"text/plain; charset=latin1 x", std::nullopt},
      {"text/pl\xC3\xA4in; charset=latin1", std::nullopt},  // not visible ASCII
  };
  for (const auto& [value, charset] : cases) EXPECT_EQ(charset_of_content_type(value), charset) << value;
}

TEST(TextDecoding, DecodesWithReplacement) {
  struct Case {
    const char* encoding;
    // Inputs with zero bytes are built with an explicit length, because a plain literal would end
    // at the first zero.
    std::string bytes;
    std::string text;
  };
  // The cut-off E2 82 costs one U+FFFD, while ED A0 80 costs three. In the last case FE FF selects
  // UTF-16BE, so 00 68 reads as "h" and the mark itself is dropped from the text.
  const Case cases[] = {
      {"windows-1252", "\xE9\x80\x81", "\xC3\xA9\xE2\x82\xAC\xC2\x81"},
      {"UTF-8", "\xF0\x9F\x8E\xB5 \xE2\x82", "\xF0\x9F\x8E\xB5 \xEF\xBF\xBD"},  // truncated at the end
      {"UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // a surrogate: one per byte
      {"UTF-16LE", std::string("a\0\x00\xD8", 4), "a\xEF\xBF\xBD"},             // lone surrogate
      {"UTF-16BE", std::string("\0a\0", 3), "a\xEF\xBF\xBD"},                   // odd byte
      {"ISO-8859-2", "\xB1", "\xC4\x85"},
      {"ISO-8859-16", "\xA4\xAA", "\xE2\x82\xAC\xC8\x98"},
      {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
      {"KOI8-R", "\xC1", "\xD0\xB0"},
      {"x-user-defined", "a\x80", "a\xEF\x9E\x80"},
      {"replacement", "anything", "\xEF\xBF\xBD"},
      {"replacement", "", ""},
      {"windows-1252", std::string("\xFE\xFF\0h", 4), "h"},  // a byte order mark overrides the encoding
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text) << c.encoding;
}

TEST(TextDecoding, BodyUsesTheCharsetOrUtf8) {
  EXPECT_EQ(decode_body("\xE9", "text/plain; charset=latin1"), "\xC3\xA9");
  // E9 alone is an incomplete UTF-8 sequence, so U+FFFD shows that UTF-8 was used: here for an
  // unknown label, then for a malformed header, then for no header.
  EXPECT_EQ(decode_body("\xE9", "text/plain; charset=\"unheard-of\""), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_body("\xE9", "text/plain charset=latin1"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_body("\xE9", std::nullopt), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tunora
