// Titles of an Ogg stream: a station that sends Ogg (Vorbis or Opus) announces each song by
// starting a new logical stream, whose comment header names it (ARTIST=, TITLE=). This reader
// follows the pages of the byte stream and reads those headers; the bytes themselves pass on
// untouched. Pure; one thread per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tunora {

// How much of one comment header is kept: the names come first, a picture may follow.
inline constexpr std::size_t kMaxOggCommentBytes = 64 * 1024;

class OggTitleReader {
 public:
  // Reads `piece` (pieces may end anywhere) and appends the title of each comment header
  // completed within it: "Artist - Title", the title alone, or the artist alone; headers that
  // name neither give nothing. Bytes that are no Ogg page are skipped up to the next page.
  void feed(std::string_view piece, std::vector<std::string>& titles);

 private:
  void read_page(std::string_view page, std::vector<std::string>& titles);

  std::string pending_;        // the start of a page not complete yet
  bool tracking_ = false;      // a logical stream began and its serial number is known
  std::uint32_t serial_ = 0;
  int packet_ = 0;             // index of the packet being read in that stream
  std::string comment_;        // the comment header's bytes so far (packet 1)
};

// The title named by a Vorbis ("\x03vorbis") or Opus ("OpusTags") comment header, as raw bytes;
// empty when it names none. A header cut short gives what it names before the cut.
std::string ogg_comment_title(std::string_view packet);

}  // namespace tunora
