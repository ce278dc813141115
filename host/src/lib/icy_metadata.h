// In-stream titles of an HTTP audio stream: the metadata blocks a server interleaves with the
// audio when asked with "Icy-MetaData: 1" (one length byte, times 16 bytes of text, after every
// `icy-metaint` bytes of audio), taken out of the byte stream, and the song title read from them.
// Pure functions and one value type; any thread, one thread per reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunora {

// The longest title passed on, in bytes of UTF-8 (cut at a character boundary, ending in "…").
inline constexpr std::size_t kMaxStreamTitle = 256;

// The audio interval named by an `icy-metaint` field: a decimal number of at most 9 digits,
// blanks around it allowed. Nothing (no metadata in the stream) when the field is absent, zero
// or anything else.
std::optional<std::size_t> parse_metaint(const std::string* field);

// Splits a stream into its audio and its metadata blocks. Pieces may end anywhere: inside the
// audio, the length byte or a block. A stream without an interval is all audio.
class IcyReader {
 public:
  explicit IcyReader(std::optional<std::size_t> metaint) : metaint_(metaint.value_or(0)), left_(metaint_) {}

  // Appends the audio bytes of `piece` to `audio` and each metadata block completed within it
  // (as its raw bytes, trailing NULs included; empty blocks are skipped) to `blocks`.
  void feed(std::string_view piece, std::string& audio, std::vector<std::string>& blocks);

 private:
  enum class Part { Audio, Length, Block };
  std::size_t metaint_;
  Part part_ = Part::Audio;
  std::size_t left_;   // bytes left in the current part
  std::string block_;
};

// The text of `StreamTitle='...';` in one block, as raw bytes; nothing when the block has no
// such field. The value runs to the "';" that ends the block's text or is followed by the next
// field (`Name='`), so quotes and semicolons inside a title stay in it.
std::optional<std::string> stream_title_field(std::string_view block);

// The field's bytes as text: UTF-8 when they are valid UTF-8, else Latin-1 (ISO-8859-1); control
// characters become blanks; white space trimmed; cut at kMaxStreamTitle bytes.
std::string decode_stream_title(std::string_view bytes);

struct StreamSong {
  std::string artist;   // empty when the title names no artist
  std::string song;
};

// "Artist - Title" split at the first " - ", each side trimmed; a title without it is the song
// alone. An empty side leaves the whole title as the song.
StreamSong split_stream_title(std::string_view title);

}  // namespace tunora
