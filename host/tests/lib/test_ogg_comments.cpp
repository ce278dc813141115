// The titles of an Ogg stream: each logical stream's comment header read from its pages,
// wherever the pieces end, across pages, for Vorbis and Opus; the bytes that are no page skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/ogg_comments.h"

namespace tunora {
namespace {

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 24 & 0xFF)};
}

// A comment header with `prefix` ("\x03vorbis" or "OpusTags") and these entries.
std::string comment_header(std::string prefix, const std::vector<std::string>& entries) {
  std::string out = std::move(prefix) + le32(6) + "tester" + le32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& entry : entries) out += le32(static_cast<std::uint32_t>(entry.size())) + entry;
  return out;
}

// One page: `chunks` are pieces of packets, each with whether its packet ends on this page (a
// piece that does not end one must be a multiple of 255 bytes long).
struct Chunk {
  std::string bytes;
  bool ends = true;
};
std::string page(std::uint32_t serial, unsigned char flags, const std::vector<Chunk>& chunks) {
  std::string lacing, body;
  for (const auto& chunk : chunks) {
    size_t left = chunk.bytes.size();
    while (left >= 255) {
      lacing += static_cast<char>(255);
      left -= 255;
    }
    if (chunk.ends) lacing += static_cast<char>(left);
    body += chunk.bytes;
  }
  return std::string("OggS") + '\0' + static_cast<char>(flags) + std::string(8, '\0') + le32(serial) +
         le32(0) + le32(0) + static_cast<char>(lacing.size()) + lacing + body;
}

const std::string kIdentification = std::string("\x01vorbis", 7) + std::string(23, '\x01');

// Two songs as a station sends them: two logical streams one after the other, the first one's
// comment header spread over two pages.
std::string two_songs() {
  const std::string first = comment_header(std::string("\x03vorbis", 7),
                                           {"TITLE=Prva", "COMMENT=" + std::string(600, 'x'), "artist=Strim Izvođač"});
  const std::string second = comment_header(std::string("\x03vorbis", 7), {"title=Druga"});
  return page(1, 0x02, {{kIdentification}}) +
         page(1, 0x00, {{first.substr(0, 510), false}}) +
         page(1, 0x01, {{first.substr(510)}, {"setup"}}) +
         page(1, 0x00, {{std::string(300, 'a')}, {std::string(40, 'b')}}) +
         page(1, 0x04, {{std::string(100, 'c')}}) +
         page(2, 0x02, {{kIdentification}}) + page(2, 0x00, {{second}, {"setup"}}) +
         page(2, 0x00, {{std::string(100, 'd')}});
}

TEST(OggTitleReader, ReadsEachLogicalStreamsTitleWhereverThePiecesEnd) {
  const std::string stream = "garbage before the first page" + two_songs();
  for (size_t piece : {1, 2, 5, 27, 28, 100, 255, 100000}) {
    OggTitleReader reader;
    std::vector<std::string> titles;
    for (size_t at = 0; at < stream.size(); at += piece) reader.feed(std::string_view(stream).substr(at, piece), titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"Strim Izvođač - Prva", "Druga"})) << "pieces of " << piece;
  }
}

TEST(OggCommentTitle, NamesArtistAndTitleFromVorbisAndOpusHeaders) {
  const std::string vorbis("\x03vorbis", 7);
  struct Case {
    std::string packet;
    std::string title;
  } cases[] = {
      {comment_header(vorbis, {"ARTIST=A", "TITLE=B"}), "A - B"},
      {comment_header("OpusTags", {"Title=Samo naslov"}), "Samo naslov"},
      {comment_header(vorbis, {"ARTIST=Samo izvođač"}), "Samo izvođač"},
      {comment_header(vorbis, {"GENRE=Jazz", "noequals"}), ""},
      {comment_header(vorbis, {"TITLE=First", "TITLE=Second"}), "First"},
      {comment_header(vorbis, {"TITLE=Cut", "ARTIST=Never"}).substr(0, 7 + 4 + 6 + 4 + 4 + 9 + 5), "Cut"},
      {std::string("\x01vorbis", 7) + std::string(23, '\x01'), ""},
      {vorbis + le32(1000) + "short", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ogg_comment_title(c.packet), c.title) << c.packet;
}

}  // namespace
}  // namespace tunora
