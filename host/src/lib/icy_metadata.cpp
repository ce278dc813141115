/*
 * Separates a radio stream's audio from the song titles woven into it, and turns those titles into
 * clean text. The reader walks the bytes as a cycle of audio, one length byte and an optional
 * metadata block, keeping its place between calls so that pieces may be split anywhere. A finished
 * block goes through stream_title_field, which yields raw bytes, then decode_stream_title, which
 * makes them bounded UTF-8, and split_stream_title can then part artist from song.
 */
#include "lib/icy_metadata.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace tunora {
namespace {

constexpr std::string_view kTitleKey = "StreamTitle='";

bool is_field_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether `rest` (what follows a candidate "';") is the end of the block's text or the start of
// another field.
bool ends_value(std::string_view rest) {
  // The explicit length is needed because the set begins with a NUL, which would otherwise end the
  // literal at once.
  const size_t end = rest.find_first_not_of(std::string_view("\0 \r\n", 4));
  if (end == std::string_view::npos) return true;
  rest.remove_prefix(end);
  size_t name = 0;
  while (name < rest.size() && is_field_name_char(rest[name])) ++name;
  return name > 0 && rest.substr(name).starts_with("='");
}

// Handles codes up to 0x7FF, enough for the single bytes passed here. 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// `text` (valid UTF-8) cut to at most `max` bytes at a character boundary, ending in "…" when cut.
std::string cut_title(std::string text, size_t max) {
  if (text.size() <= max) return text;
  constexpr std::string_view kEllipsis = "…";
  // Leaves room for the ellipsis, so `max` must be at least its size. If the first dropped byte is
  // a continuation byte, the cut would split a character, so it moves back to that character's
  // start.
  size_t end = max - kEllipsis.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += kEllipsis;
  return text;
}

}  // namespace

std::optional<std::size_t> parse_metaint(const std::string* field) {
  if (!field) return std::nullopt;
  const std::string_view digits = trim_ascii_white_space(*field);
  // Nine digits fit a 32-bit size_t, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// `left_` counts the bytes still due in the current part. Audio and blocks are appended to the
// caller's containers, which are not cleared here.
void IcyReader::feed(std::string_view piece, std::string& audio, std::vector<std::string>& blocks) {
  if (metaint_ == 0) {
    audio.append(piece);
    return;
  }
  while (!piece.empty()) {
    switch (part_) {
      case Part::Audio: {
        const size_t take = std::min(left_, piece.size());
        audio.append(piece.substr(0, take));
        piece.remove_prefix(take);
        left_ -= take;
        if (left_ == 0) part_ = Part::Length;
        break;
      }
      case Part::Length: {
        // The length byte counts units of 16 bytes: 3 announces 48, and 255 the largest block,
        // 4080. Zero means no block, so audio resumes and nothing is reported.
        left_ = static_cast<unsigned char>(piece.front()) * size_t{16};
        piece.remove_prefix(1);
        if (left_ == 0) {
          part_ = Part::Audio;
          left_ = metaint_;
        } else {
          part_ = Part::Block;
          block_.clear();
        }
        break;
      }
      case Part::Block: {
        const size_t take = std::min(left_, piece.size());
        block_.append(piece.substr(0, take));
        piece.remove_prefix(take);
        left_ -= take;
        if (left_ == 0) {
          blocks.push_back(std::move(block_));
          block_.clear();
          part_ = Part::Audio;
          left_ = metaint_;
        }
        break;
      }
    }
  }
}

std::optional<std::string> stream_title_field(std::string_view block) {
  // The block's text ends at its first NUL (the padding).
  if (const size_t nul = block.find('\0'); nul != std::string_view::npos) block = block.substr(0, nul);
  size_t key = block.find(kTitleKey);
  // The key must start the block or follow another field's ";".
  while (key != std::string_view::npos && key != 0 && block[key - 1] != ';' && block[key - 1] != ' ')
    key = block.find(kTitleKey, key + 1);
  if (key == std::string_view::npos) return std::nullopt;
  const std::string_view value = block.substr(key + kTitleKey.size());
  // A title may itself contain "';", so an end counts only if ends_value accepts what follows. In
  // "It's';StreamUrl='';" the quote in "It's" is passed over and the title is "It's".
  for (size_t end = value.find("';"); end != std::string_view::npos; end = value.find("';", end + 1))
    if (ends_value(value.substr(end + 2))) return std::string(value.substr(0, end));
  // No proper end: the text up to the last quote, or all of it.
  const size_t quote = value.rfind('\'');
  return std::string(quote == std::string_view::npos ? value : value.substr(0, quote));
}

std::string decode_stream_title(std::string_view bytes) {
  std::string text;
  if (is_valid_utf8(bytes)) {
    text.assign(bytes);
  } else {
    text.reserve(bytes.size() * 2);
    // Text that is not valid UTF-8 is read as Latin-1, each byte being its own code point. That
    // takes at most two bytes each, hence the doubled reserve.
    for (char c : bytes) append_utf8(text, static_cast<unsigned char>(c));
  }
  // Replacing byte by byte cannot damage a multi-byte character, whose bytes are all 0x80 or
  // above. It comes before trimming so that controls at the ends disappear too.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return cut_title(std::string(trim_unicode_white_space(text)), kMaxStreamTitle);
}

StreamSong split_stream_title(std::string_view title) {
  // Only the first separator counts: "A - B - C" gives artist "A" and song "B - C". If either side
  // is blank, the whole title becomes the song and the artist stays empty.
  const size_t dash = title.find(" - ");
  if (dash != std::string_view::npos) {
    const std::string_view artist = trim_unicode_white_space(title.substr(0, dash));
    const std::string_view song = trim_unicode_white_space(title.substr(dash + 3));
    if (!artist.empty() && !song.empty()) return {std::string(artist), std::string(song)};
  }
  return {"", std::string(trim_unicode_white_space(title))};
}

}  // namespace tunora
