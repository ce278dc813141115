// Fuzz target: bridge message decoding, checked against the JSON library's own parser: within
// the limits both agree on every message, beyond them the message is refused with its text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json_depth.h"
#include "shell/bridge_message.h"

namespace {

// Whether the text holds an escape of a UTF-16 surrogate (\uD800 to \uDFFF). The bridge turns a
// lone one into U+FFFD where the library refuses the text, so there the two need not agree.
bool has_surrogate_escape(std::string_view text) {
  for (size_t i = 0; i + 3 < text.size(); ++i) {
    if (text[i] != '\\' || text[i + 1] != 'u' || (text[i + 2] | 0x20) != 'd') continue;
    const char c = static_cast<char>(text[i + 3] | 0x20);
    if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f')) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto decoded = tunora::shell::decode_bridge_message(input);
  tunora::Json reference = tunora::Json::parse(input, nullptr, false);
  const bool well_formed = !reference.is_discarded();
  if (!well_formed && has_surrogate_escape(input)) return 0;
  if (well_formed && json_depth_of(input) > tunora::shell::kMaxBridgeMessageDepth) {
    if (decoded || decoded.error() != "bridge message is nested deeper than 64 levels") std::abort();
    return 0;
  }
  const bool accepted = well_formed && reference.is_object() && reference.contains("token") &&
                        reference["token"].is_string() && reference.contains("name") &&
                        reference["name"].is_string();
  if (accepted != decoded.ok()) std::abort();
  if (!accepted) return 0;
  const auto& message = decoded.value();
  tunora::Json args = reference.contains("args") && !reference["args"].is_null() ? reference["args"]
                                                                                : tunora::Json::object();
  if (message.token != reference["token"].get<std::string>() ||
      message.name != reference["name"].get<std::string>() || message.args.dump() != args.dump())
    std::abort();
  return 0;
}
