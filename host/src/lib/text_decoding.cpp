/*
 * Turns the bytes of a response into UTF-8 text. decode_body reads the charset from the
 * Content-Type and maps that label to an encoding name, with UTF-8 where either step finds
 * nothing, then hands both to decode_text. There a byte order mark overrides the name, the name
 * picks a row of the encoding table, and the system's converter is tried before the decoders
 * written here. The table is the one shared state; it is built once and only read afterwards. Bad
 * input costs U+FFFD characters in the result, not an error.
 */
#include "lib/text_decoding.h"

#include <vector>

#include "base/text.h"
#include "lib/single_byte_tables.h"
#include "lib/text_decoding_system.h"

namespace tunora {
namespace {

// One row of the table. find_encoding looks rows up by name, encoding_for_label by label.
struct EncodingInfo {
  std::string_view name;  // the Encoding Standard's name
  SystemEncoding system;  // the system's converter, where it has one (see below)
  // Must be written in lower case: encoding_for_label lowercases its input only and then compares
  // exactly, so a capital here could never match.
  std::vector<std::string_view> labels;
};

// The Encoding Standard's encodings and their labels. The single-byte encodings name no code
// page: Windows' code pages differ from ICU's in some bytes, so on Windows they are decoded with
// the tables of single_byte_tables.h, made from ICU's answers; ICU decodes them on Linux.
const std::vector<EncodingInfo>& encodings() {
  // Built at the first call, which C++ makes safe between threads. The texts are literals, so a
  // name handed out from a row stays valid for the program's life. A row's name and its converter
  // may differ: ISO-8859-8-I is converted as ISO-8859-8, and EUC-KR as windows-949.
  static const std::vector<EncodingInfo> table = {
      {"UTF-8", {"UTF-8", 0}, {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", {"IBM866", 0}, {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2", {"ISO-8859-2", 0}, {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2", "latin2"}},
      {"ISO-8859-3", {"ISO-8859-3", 0}, {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3", "latin3"}},
      {"ISO-8859-4", {"ISO-8859-4", 0}, {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4", "latin4"}},
      {"ISO-8859-5", {"ISO-8859-5", 0}, {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5", "iso_8859-5:1988"}},
      {"ISO-8859-6", {"ISO-8859-6", 0}, {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7", {"ISO-8859-7", 0}, {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8", {"ISO-8859-8", 0}, {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", {"ISO-8859-8", 0}, {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10", {"ISO-8859-10", 0}, {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", {"ISO-8859-13", 0}, {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", {"ISO-8859-14", 0}, {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", {"ISO-8859-15", 0}, {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", {nullptr, 0}, {"iso-8859-16"}},
      {"KOI8-R", {"KOI8-R", 0}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", {"KOI8-U", 0}, {"koi8-ru", "koi8-u"}},
      {"macintosh", {"macintosh", 0}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", {"windows-874", 0}, {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", {"windows-1250", 0}, {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", {"windows-1251", 0}, {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252", {"windows-1252", 0}, {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", {"windows-1253", 0}, {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254", {"windows-1254", 0}, {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", {"windows-1255", 0}, {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", {"windows-1256", 0}, {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", {"windows-1257", 0}, {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", {"windows-1258", 0}, {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", {"x-mac-cyrillic", 0}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK", {"GBK", 936}, {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {"gb18030", {"gb18030", 54936}, {"gb18030"}},
      {"Big5", {"Big5-HKSCS", 950}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", {"EUC-JP", 20932}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", {"ISO-2022-JP", 50220}, {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS", {"windows-31j", 932}, {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR", {"windows-949", 949}, {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement", {nullptr, 0}, {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", {"UTF-16BE", 0}, {"unicodefffe", "utf-16be"}},
      {"UTF-16LE", {"UTF-16LE", 0}, {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", {nullptr, 0}, {"x-user-defined"}},
  };
  return table;
}

// Matches the exact spelling, case included, so it takes table names and not labels: "utf-8" finds
// nothing, "UTF-8" its row. Null means an unknown name.
const EncodingInfo* find_encoding(std::string_view name) {
  for (const auto& info : encodings())
    if (info.name == name) return &info;
  return nullptr;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Does not check `cp`: a surrogate or a value above U+10FFFF would come out as invalid UTF-8. The
// UTF-8 and UTF-16 decoders rule both out before they call.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC, for example, splits into 0x2, 0x02 and 0x2C, giving the bytes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 by the Encoding Standard's decoder: each maximal invalid subsequence becomes one U+FFFD.
std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t needed = 0;
    char32_t cp = 0;
    // The range allowed for the next continuation byte. Some leads narrow it for the second byte,
    // which is where overlong forms, surrogates and values that are too large show themselves.
    unsigned char lower = 0x80, upper = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      cp = lead & 0x0F;
      // A lower second byte would encode a value below U+0800, which has a shorter form.
      if (lead == 0xE0) lower = 0xA0;
      // ED A0 and above would encode the surrogates, from U+D800 on.
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      cp = lead & 0x07;
      // Keeps out values below U+10000, which fit in three bytes.
      if (lead == 0xF0) lower = 0x90;
      // Keeps out values above U+10FFFF, the end of Unicode.
      if (lead == 0xF4) upper = 0x8F;
    } else {
      // A stray continuation byte, or a lead that is never valid, is replaced alone, one U+FFFD
      // for each such byte.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (size_t k = 0; k < needed; ++k, ++j) {
      if (j >= bytes.size()) {
        complete = false;
        break;
      }
      const auto next = static_cast<unsigned char>(bytes[j]);
      // The byte that does not fit is not consumed, as `j` stays on it and the outer loop reads it
      // again as a lead. E2 82 41 thus gives one U+FFFD and then "A", while E0 80 80 gives three
      // U+FFFD.
      if (next < lower || next > upper) {
        complete = false;
        break;
      }
      // The narrowed range holds for the second byte only; later ones may be anything from 80 to
      // BF.
      lower = 0x80;
      upper = 0xBF;
      cp = cp << 6 | (next & 0x3F);
    }
    if (complete) append_utf8(out, cp);
    else out += kReplacement;
    i = j;
  }
  return out;
}

// UTF-16 of either byte order: a lone surrogate or an odd last byte becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads two bytes, so callers first check that `at + 1` is inside the input.
  const auto unit = [&](size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    const char16_t u = unit(i);
    i += 2;
    if (u < 0xD800 || u > 0xDFFF) {
      append_utf8(out, u);
    } else if (u <= 0xDBFF && i + 1 < bytes.size() && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i) - 0xDC00));
      i += 2;
    } else {
      // Only the lone unit has been consumed, so whatever follows it is decoded on its own: D83D
      // 0041 gives U+FFFD and "A".
      out += kReplacement;
    }
  }
  if (i < bytes.size()) out += kReplacement;
  return out;
}

// What this file decodes by itself, where the system has no converter for `info`.
std::string decode_by_ourselves(std::string_view bytes, const EncodingInfo& info) {
  // The whole input becomes a single U+FFFD, whatever its length; empty input stays empty.
  if (info.name == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (info.name == "UTF-8") return decode_utf8(bytes);
  if (info.name == "UTF-16LE" || info.name == "UTF-16BE") return decode_utf16(bytes, info.name == "UTF-16BE");
  const SingleByteTable* table = single_byte_table(info.name);
  // With neither a converter nor a table, the text is given up as a whole in the same way.
  if (!table) return bytes.empty() ? std::string() : std::string(kReplacement);
  std::string out;
  out.reserve(bytes.size() * 2);
  // The cast matters: where char is signed, bytes from 0x80 up would otherwise be negative
  // indexes.
  for (const char c : bytes) append_utf8(out, (*table)[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string lower = ascii_lowercase(trim_ascii_white_space(label));
  for (const auto& info : encodings())
    for (auto candidate : info.labels)
      if (candidate == lower) return info.name;
  return std::nullopt;
}

std::optional<std::string> charset_of_content_type(std::string_view value) {
  // Checked before parsing, so a control or non-ASCII character rejects the value even inside a
  // quoted parameter.
  for (char c : value)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return std::nullopt;

  size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  };
  // Both helpers move the shared position `i`. An empty result means that no token starts here,
  // which each caller treats as a parse failure.
  const auto token = [&] {
    const size_t start = i;
    while (i < value.size() && is_http_token_char(value[i])) ++i;
    return value.substr(start, i - start);
  };

  skip_blanks();
  if (token().empty() || i >= value.size() || value[i] != '/') return std::nullopt;
  ++i;
  if (token().empty()) return std::nullopt;

  std::optional<std::string> charset;
  for (;;) {
    skip_blanks();
    if (i >= value.size()) break;
    // A fault anywhere rejects the whole value, even when a charset was already read.
    if (value[i] != ';') return std::nullopt;
    ++i;
    skip_blanks();
    if (i >= value.size()) break;  // a trailing ";" is tolerated
    const std::string_view name = token();
    // No blanks are accepted around "=": "charset =utf-8" fails here, since the token ends at the
    // blank.
    if (name.empty() || i >= value.size() || value[i] != '=') return std::nullopt;
    ++i;
    std::string param;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        char c = value[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so \" does not close the text.
        if (c == '\\' && i < value.size()) c = value[i++];
        param.push_back(c);
      }
      if (!closed) return std::nullopt;
    } else {
      param = token();
      if (param.empty()) return std::nullopt;
    }
    // The first charset wins, but later parameters are still parsed for faults. A quoted empty
    // charset is accepted as an empty text, which decode_body then finds no encoding for.
    if (ascii_iequals(name, "charset") && !charset) charset = std::move(param);
  }
  return charset;
}

std::string decode_text(std::string_view bytes, std::string_view encoding) {
  // Only the view is shortened; the caller's bytes stay as they are. The mark wins over any
  // encoding passed in, including "replacement".
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    encoding = "UTF-8";
  } else if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    encoding = "UTF-16LE";
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    encoding = "UTF-16BE";
  }
  const EncodingInfo* info = find_encoding(encoding);
  // UTF-8 has a row in the table, so `info` is not null from here on.
  if (!info) info = find_encoding("UTF-8");
  if (auto decoded = decode_with_system(bytes, info->system)) return std::move(*decoded);
  return decode_by_ourselves(bytes, *info);
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  std::string_view encoding = "UTF-8";
  if (content_type) {
    if (auto charset = charset_of_content_type(*content_type)) {
      // The name found views the table's literals and not `charset`, so it may outlive this block.
      // An unknown label leaves UTF-8 in place.
      if (auto found = encoding_for_label(*charset)) encoding = *found;
    }
  }
  return decode_text(bytes, encoding);
}

}  // namespace tunora
