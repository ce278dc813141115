// The nesting of well-formed JSON text, counted without recursion: what the fuzz targets of the
// JSON readers hold the readers' depth limits against. The JSON library, and with it every reader
// built on it, takes a NUL byte outside a string for the end of the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

inline std::size_t json_depth_of(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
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
