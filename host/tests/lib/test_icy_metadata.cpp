// The in-stream titles: the audio and the metadata blocks taken apart whatever the pieces, the
// title field read from a block, its bytes decoded and bounded, and "Artist - Title" split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/icy_metadata.h"

namespace tunora {
namespace {

// A block as a server sends it: the length byte, then the text padded with NULs to 16s.
std::string block(std::string text) {
  const size_t padded = (text.size() + 15) / 16 * 16;
  text.resize(padded, '\0');
  return std::string(1, static_cast<char>(padded / 16)) + text;
}

struct Split {
  std::string audio;
  std::vector<std::string> blocks;
};

// Feeds `stream` in pieces of at most `piece` bytes.
Split read(std::optional<size_t> metaint, const std::string& stream, size_t piece) {
  IcyReader reader(metaint);
  Split out;
  for (size_t at = 0; at < stream.size(); at += piece)
    reader.feed(std::string_view(stream).substr(at, piece), out.audio, out.blocks);
  return out;
}

TEST(IcyReader, TakesTheBlocksOutOfTheAudioWherEverThePiecesEnd) {
  const std::string first = "StreamTitle='Prva - Pesma';";
  const std::string second = "StreamTitle='Druga';StreamUrl='';";
  // Audio of 8 bytes between blocks; an empty block (length 0) in the middle.
  const std::string stream = "AAAAAAAA" + block(first) + "BBBBBBBB" + std::string(1, '\0') +
                             "CCCCCCCC" + block(second) + "DDDD";
  for (size_t piece : {1, 2, 3, 7, 8, 9, 16, 17, 1000}) {
    const Split split = read(8, stream, piece);
    EXPECT_EQ(split.audio, "AAAAAAAABBBBBBBBCCCCCCCCDDDD") << "pieces of " << piece;
    ASSERT_EQ(split.blocks.size(), 2u) << "pieces of " << piece;
    EXPECT_EQ(split.blocks[0].substr(0, first.size()), first);
    EXPECT_EQ(split.blocks[0].size(), 32u);   // the padding stays: the field reader ends at it
    EXPECT_EQ(split.blocks[1].substr(0, second.size()), second);
  }
}

TEST(IcyReader, AStreamWithoutAnIntervalIsAllAudio) {
  const std::string stream = std::string("ID3\x03\x00", 5) + block("StreamTitle='x';");
  for (const char* field : {"", "0", " 0 ", "abc", "-16", "16k", "1234567890"}) {
    const std::string text = field;
    const Split split = read(parse_metaint(&text), stream, 3);
    EXPECT_EQ(split.audio, stream) << "icy-metaint \"" << field << "\"";
    EXPECT_TRUE(split.blocks.empty());
  }
  EXPECT_FALSE(parse_metaint(nullptr));
  const std::string spaced = " 16000 ";
  EXPECT_EQ(parse_metaint(&spaced), 16000u);
}

TEST(IcyReader, ABlockTheStreamNeverFinishesIsNotPassedOn) {
  // The length byte promises 3 * 16 bytes; the stream ends after 10 of them.
  const std::string stream = "AAAA" + std::string(1, '\x03') + "StreamTitl";
  const Split split = read(4, stream, 2);
  EXPECT_EQ(split.audio, "AAAA");
  EXPECT_TRUE(split.blocks.empty());
}

TEST(StreamTitleField, ReadsTheTitleWithItsQuotesAndSemicolons) {
  struct Case {
    std::string block;
    std::optional<std::string> title;
  } cases[] = {
      {"StreamTitle='Artist - Song';", "Artist - Song"},
      {"StreamTitle='Artist - Song';StreamUrl='http://x/';", "Artist - Song"},
      {"StreamUrl='';StreamTitle='Later';", "Later"},
      {std::string("StreamTitle='Padded';\0\0\0\0\0\0", 27), "Padded"},
      {"StreamTitle='Guns N' Roses - Don't Cry';", "Guns N' Roses - Don't Cry"},
      {"StreamTitle='A;B';C - D';StreamUrl='';", "A;B';C - D"},
      {"StreamTitle='';", ""},
      {"StreamTitle='No end", "No end"},
      {"StreamTitle='Cut at the quote'", "Cut at the quote"},
      {"StreamUrl='http://x/';", std::nullopt},
      {"XStreamTitle='not this';", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_title_field(c.block), c.title) << c.block;
}

TEST(StreamTitle, DecodesUtf8ElseLatin1TrimsAndBounds) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Đorđe Balašević - Ćao", "Đorđe Balašević - Ćao"},          // UTF-8 as it is
      {"Ледени Таласи - Песма", "Ледени Таласи - Песма"},        // Cyrillic UTF-8
      {"Caf\xE9 del Mar - Se\xF1or", "Café del Mar - Señor"},   // Latin-1 bytes
      {"  \t Spaces around \r\n", "Spaces around"},
      {"Line\nbreak", "Line break"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_stream_title(c.bytes), c.text) << c.bytes;

  const std::string longest = decode_stream_title(std::string(300, 'x'));
  EXPECT_EQ(longest.size(), kMaxStreamTitle);
  EXPECT_TRUE(longest.ends_with("…"));
  // A cut never splits a character: 2-byte letters from the start.
  const std::string letters = decode_stream_title([] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "š";
    return s;
  }());
  EXPECT_LE(letters.size(), kMaxStreamTitle);
  EXPECT_TRUE(letters.ends_with("š…"));
}

TEST(StreamTitle, SplitsArtistAndSongAtTheFirstDash) {
  struct Case {
    std::string title, artist, song;
  } cases[] = {
      {"Artist - Song", "Artist", "Song"},
      {"A - B - C", "A", "B - C"},
      {"Just a song", "", "Just a song"},
      {"Hyphen-in-name - Song", "Hyphen-in-name", "Song"},
      {" - Song", "", "- Song"},
      {"Artist - ", "", "Artist -"},
      {"Artist – Song", "", "Artist – Song"},   // only the plain " - " splits
  };
  for (const auto& c : cases) {
    const StreamSong split = split_stream_title(c.title);
    EXPECT_EQ(split.artist, c.artist) << c.title;
    EXPECT_EQ(split.song, c.song) << c.title;
  }
}

}  // namespace
}  // namespace tunora
