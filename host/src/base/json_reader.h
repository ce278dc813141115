// Reading JSON text from outside the program (a page's message, a server's answer) in one pass,
// without recursion and in linear time, refusing text nested deeper than a limit as soon as the
// limit is passed. Pure, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tunora {

enum class JsonOutcome { Read, Malformed, TooDeep };

struct JsonReading {
  JsonOutcome outcome = JsonOutcome::Malformed;
  Json value;           // the document when read
  std::string error;    // the parser's text when malformed
};

// Reads `text` as one JSON value (nothing but white space after it). Containers nested more than
// `max_depth` levels (the outermost counts as one) make the text TooDeep. An object keeps its
// members in the order written; a repeated name keeps its first place and its last value.
// Values read this way can be copied, compared and written out again by the JSON library, whose
// own walks of a document recurse once per level.
JsonReading read_json(std::string_view text, size_t max_depth);

}  // namespace tunora
