// Text decoding against a table of the Linux decoder's (ICU's) answers, checked in both builds
// (the Windows build decodes the single-byte encodings with tables made from this table, the
// multi-byte ones through the system's code pages): every byte of each single-byte encoding,
// well-formed text in each multi-byte one, and malformed UTF-8 and UTF-16.
//
// The table is made on Linux:
//   TUNORA_WRITE_DECODING_TABLE=1 build-x/tunora_unit_tests --gtest_filter='DecodingTable.*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text_decoding.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tunora {
namespace {

struct Sample {
  std::string encoding;
  std::string bytes;
};

std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  char buffer[3];
  for (const char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

// The code points of UTF-8 text (the decoder's answers are UTF-8), as "U+XXXX" words.
std::vector<std::string> code_points(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = cp << 6 | (text[i + k] & 0x3F);
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    out.push_back(buffer);
    i += length;
  }
  return out;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<Sample> samples() {
  std::vector<Sample> out;
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  for (const char* name :
       {"IBM866", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
        "ISO-8859-8", "ISO-8859-8-I", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16",
        "KOI8-R", "KOI8-U", "macintosh", "windows-874", "windows-1250", "windows-1251", "windows-1252",
        "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
        "x-mac-cyrillic", "x-user-defined"})
    out.push_back({name, every_byte});
  const std::pair<const char*, const char*> text[] = {
      {"GBK", "b5e7cca820b9e3b2a520d6d0cec4"},                          // 电台 广播 中文
      {"gb18030", "b5e7cca820a2e3208135f437209439fc36"},                // 电台 € ḿ 😀
      {"Big5", "b971a57820bc73bcbd"},                                   // 電台 廣播
      {"EUC-JP", "a5e9a5b8a5aa20c6fccbdcb8ec20cafcc1f7"},               // ラジオ 日本語 放送
      {"ISO-2022-JP", "1b244225692538252a1b2842201b2442467c4b5c386c1b2842201b24424a7c41771b2842"},
      {"Shift_JIS", "8389835783492093fa967b8cea2095fa9197"},
      {"EUC-KR", "b6f3b5f0bfc020b9e6bcdb"},                             // 라디오 방송
      {"UTF-8", "c080"},                                                // overlong
      {"UTF-8", "e08080"},
      {"UTF-8", "f4908080"},                                            // beyond U+10FFFF
      {"UTF-8", "f09f8e"},                                              // cut short
      {"UTF-8", "e282acff80bf41"},
      {"UTF-8", "eda080edb080"},                                        // surrogates
      {"UTF-8", "f09f8eb5c3a9"},
      {"UTF-16LE", "3dd8b5df4100"},                                     // a pair, then "A"
      {"UTF-16LE", "b5df3dd8"},                                         // the pair reversed
      {"UTF-16LE", "3dd84100"},                                         // a lone high surrogate
      {"UTF-16BE", "d83ddfb50041"},
      {"UTF-16BE", "0041d8"},                                           // an odd last byte
  };
  for (const auto& [encoding, hex] : text) out.push_back({encoding, from_hex(hex)});
  return out;
}

std::string table_path() {
#ifdef TUNORA_DECODING_TABLE
  return TUNORA_DECODING_TABLE;
#else
  return std::string(TUNORA_SOURCE_DIR) + "/tests/lib/decoding_table.txt";
#endif
}

using Answers = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// The table's answers; with TUNORA_WRITE_DECODING_TABLE set, the table is first written anew
// from this build's decoder (once per run).
Answers table_answers() {
  static bool written = false;
  if (std::getenv("TUNORA_WRITE_DECODING_TABLE") && !written) {
    std::ofstream out(table_path(), std::ios::binary);
    out << "# The Linux decoder's (ICU's) answers: encoding, input bytes (hex), code points.\n"
        << "# Made by tests/lib/test_decoding_table.cpp; both builds' tests compare with it.\n";
    for (const Sample& s : samples())
      out << s.encoding << '\t' << to_hex(s.bytes) << '\t' << joined(code_points(decode_text(s.bytes, s.encoding)))
          << '\n';
    written = true;
  }
  std::ifstream in(table_path(), std::ios::binary);
  EXPECT_TRUE(in) << table_path();
  Answers expected;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string encoding, hex, word;
    std::getline(fields, encoding, '\t');
    std::getline(fields, hex, '\t');
    std::vector<std::string> words;
    while (fields >> word) words.push_back(word);
    expected[{encoding, hex}] = words;
  }
  return expected;
}

bool is_single_byte(const Sample& s) { return s.bytes.size() == 256; }

void expect_table_answer(const Sample& s, const Answers& expected) {
  const auto found = expected.find({s.encoding, to_hex(s.bytes)});
  ASSERT_NE(found, expected.end()) << s.encoding << " " << to_hex(s.bytes) << " is not in the table";
  const std::vector<std::string> got = code_points(decode_text(s.bytes, s.encoding));
  if (is_single_byte(s) && got.size() == 256 && found->second.size() == 256) {
    // Each byte on its own, so that a failure names the byte.
    for (size_t b = 0; b < 256; ++b)
      EXPECT_EQ(got[b], found->second[b]) << s.encoding << " byte " << to_hex(s.bytes.substr(b, 1));
  } else {
    EXPECT_EQ(joined(got), joined(found->second)) << s.encoding << " " << to_hex(s.bytes);
  }
}

// The code page a multi-byte encoding is decoded through on Windows, when the system reports it
// missing (Wine has no gb18030 or ISO-2022-JP); nothing elsewhere.
std::optional<unsigned> missing_code_page([[maybe_unused]] const std::string& encoding) {
#ifdef _WIN32
  static const std::map<std::string, unsigned> kCodePages = {
      {"GBK", 936}, {"gb18030", 54936}, {"Big5", 950}, {"EUC-JP", 20932},
      {"ISO-2022-JP", 50220}, {"Shift_JIS", 932}, {"EUC-KR", 949}};
  const auto found = kCodePages.find(encoding);
  if (found != kCodePages.end() && !IsValidCodePage(found->second)) return found->second;
#endif
  return std::nullopt;
}

// Every byte of each single-byte encoding: tables of our own on Windows, ICU on Linux.
TEST(DecodingTable, SingleByteEncodingsAnswerAsTheLinuxDecoder) {
  const Answers expected = table_answers();
  for (const Sample& s : samples())
    if (is_single_byte(s)) expect_table_answer(s, expected);
}

// Text in the multi-byte encodings (the system's converters) and malformed UTF-8 and UTF-16.
TEST(DecodingTable, OtherEncodingsAnswerAsTheLinuxDecoder) {
  const Answers expected = table_answers();
  std::string skipped;
  for (const Sample& s : samples()) {
    if (is_single_byte(s)) continue;
    if (const auto code_page = missing_code_page(s.encoding)) {
      const std::string name = s.encoding + " (code page " + std::to_string(*code_page) + ")";
      if (skipped.find(name) == std::string::npos) skipped += (skipped.empty() ? "" : ", ") + name;
      continue;
    }
    expect_table_answer(s, expected);
  }
  if (!skipped.empty()) GTEST_SKIP() << "the system has no converter for " << skipped << ": those rows were not compared";
}

}  // namespace
}  // namespace tunora
