// Fuzz target: bridge message decoding, checked against the JSON library's own parser: within
// the limits both agree on every message, beyond them the message is refused with its text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/bridge_message.h"

namespace {

// The nesting of well-formed JSON text, counted without recursion. The JSON library, and with it
// the bridge, takes a NUL byte for the end of the text.
size_t depth_of(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '\0') {
      break;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto decoded = tunora::shell::decode_bridge_message(input);
  tunora::Json reference = tunora::Json::parse(input, nullptr, false);
  const bool well_formed = !reference.is_discarded();
  if (well_formed && depth_of(input) > tunora::shell::kMaxBridgeMessageDepth) {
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
