// Decoding of one bridge message, the text a page posts: {"token": ..., "name": ..., "args": ...}.
// Pure and toolkit-free; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tunora::shell {

// Limits of a message, so that no page can stall or crash the main thread with one: its size,
// and its nesting (the envelope object counts as one level).
inline constexpr size_t kMaxBridgeMessageBytes = 1024 * 1024;
inline constexpr size_t kMaxBridgeMessageDepth = 64;

struct BridgeMessage {
  std::string token;
  std::string name;
  Json args;   // an empty object when the message has none or null
};

// Decodes `text` in one pass, without recursion, refusing it as soon as a limit is passed. An
// object keeps its members in the order written; a repeated name keeps its first place and its
// last value. Fails with "bridge message is larger than 1 MiB", "bridge message is nested deeper
// than 64 levels", or, for anything but a JSON object with a text `token` and a text `name`,
// "bridge calls are accepted only from the application's own page".
Result<BridgeMessage> decode_bridge_message(std::string_view text);

// A bridge message of a web view whose posts get no reply of their own (WebView2): the page
// writes the call's number, one blank and the message ("17 {...}"), and the answer names that
// number. The number is 1 to 15 decimal digits; nothing when the text does not start that way.
struct NumberedMessage {
  std::uint64_t id = 0;
  std::string_view message;
};
std::optional<NumberedMessage> split_numbered_message(std::string_view text);

}  // namespace tunora::shell
