/*
 * Finds song titles by walking Ogg pages and rebuilding one packet per logical stream. Incoming
 * bytes gather in a buffer until a whole page is there; each page is then handed on and dropped
 * from the buffer. The page step follows the stream that began last, skips its packet 0, collects
 * packet 1 across pages and parses it once it ends. Later pages of that stream are ignored until
 * another stream begins.
 */
#include "lib/ogg_comments.h"

#include <algorithm>

#include "base/text.h"

namespace tunora {
namespace {

constexpr std::string_view kCapture = "OggS";
constexpr size_t kPageHeader = 27;

std::uint32_t le32(std::string_view bytes, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

}  // namespace

std::string ogg_comment_title(std::string_view packet) {
  if (packet.starts_with(std::string_view("\x03vorbis", 7))) packet.remove_prefix(7);
  else if (packet.starts_with("OpusTags")) packet.remove_prefix(8);
  else return {};
  if (packet.size() < 4) return {};
  const std::uint32_t vendor = le32(packet, 0);
  // The sum is made in 64 bits: a vendor length of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits
  // and pass the check. The 4 covers the entry count that follows.
  if (packet.size() - 4 < vendor + std::uint64_t{4}) return {};
  packet.remove_prefix(4 + vendor);
  std::uint32_t count = le32(packet, 0);
  packet.remove_prefix(4);
  std::string artist, title;
  // The count comes from the stream, so the remaining bytes also bound the loop.
  while (count-- > 0 && packet.size() >= 4) {
    const std::uint32_t length = le32(packet, 0);
    packet.remove_prefix(4);
    if (length > packet.size()) break;
    const std::string_view entry = packet.substr(0, length);
    packet.remove_prefix(length);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = entry.substr(0, equals);
    // The first non-empty value of each name wins; later ones are passed over.
    if (artist.empty() && ascii_iequals(key, "ARTIST")) artist = entry.substr(equals + 1);
    else if (title.empty() && ascii_iequals(key, "TITLE")) title = entry.substr(equals + 1);
  }
  if (artist.empty()) return title;
  if (title.empty()) return artist;
  return artist + " - " + title;
}

void OggTitleReader::feed(std::string_view piece, std::vector<std::string>& titles) {
  pending_.append(piece);
  size_t at = 0;
  for (;;) {
    const size_t page = pending_.find(kCapture, at);
    if (page == std::string::npos) {
      // Keep what could be the start of a capture pattern.
      at = pending_.size() - std::min<size_t>(pending_.size(), kCapture.size() - 1);
      break;
    }
    at = page;
    if (pending_.size() - at < kPageHeader) break;
    const size_t segments = static_cast<unsigned char>(pending_[at + 26]);
    if (pending_.size() - at < kPageHeader + segments) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(pending_[at + kPageHeader + i]);
    // A page has at most 255 segments of 255 bytes, so an incomplete one holds back fewer than 27
    // + 255 + 65025 = 65307 bytes.
    const size_t length = kPageHeader + segments + body;
    if (pending_.size() - at < length) break;
    read_page(std::string_view(pending_).substr(at, length), titles);
    at += length;
  }
  pending_.erase(0, at);
}

void OggTitleReader::read_page(std::string_view page, std::vector<std::string>& titles) {
  const unsigned char flags = static_cast<unsigned char>(page[5]);
  const std::uint32_t serial = le32(page, 14);
  if (flags & 0x02) {   // the first page of a logical stream
    tracking_ = true;
    serial_ = serial;
    packet_ = 0;
    comment_.clear();
  }
  if (!tracking_ || serial != serial_ || packet_ > 1) return;
  const size_t segments = static_cast<unsigned char>(page[26]);
  size_t data = kPageHeader + segments;
  for (size_t i = 0; i < segments && packet_ <= 1; ++i) {
    const size_t lacing = static_cast<unsigned char>(page[kPageHeader + i]);
    if (packet_ == 1 && comment_.size() < kMaxOggCommentBytes)
      comment_.append(page.substr(data, std::min(lacing, kMaxOggCommentBytes - comment_.size())));
    data += lacing;
    // A segment of 255 bytes means the packet goes on, possibly in the next page. A 600-byte
    // packet is laced 255, 255, 90, and one of 510 bytes ends with a 0.
    if (lacing < 255) {   // a packet ends here
      if (packet_ == 1) {
        if (std::string title = ogg_comment_title(comment_); !title.empty()) titles.push_back(std::move(title));
        comment_.clear();
      }
      ++packet_;
    }
  }
}

}  // namespace tunora
