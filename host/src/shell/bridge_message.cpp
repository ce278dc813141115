#include "shell/bridge_message.h"

#include <string>
#include <utility>

#include "base/json_reader.h"

namespace tunora::shell {
namespace {

constexpr const char* kForeignPage = "bridge calls are accepted only from the application's own page";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape \uXXXX at `at` (which holds the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The page's JSON.stringify writes a lone surrogate (a text cut inside a pair, a stream server's
// broken song title) as an escape \uD800..\uDFFF, which names no character and which the parser
// refuses. Each lone one becomes \uFFFD, as a text decoder would; pairs stay as they are. Only
// escapes are touched (a backslash stands nowhere in JSON but in a string), and an escape keeps its
// length. Empty when nothing needs replacing.
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const int unit = escaped_unit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;   // the escaped character, a backslash included, is not the start of another escape
      continue;
    }
    const int next = unit <= 0xDBFF ? escaped_unit(text, i + 6) : -1;
    if (next >= 0xDC00 && next <= 0xDFFF) {
      i += 11;
      continue;
    }
    out.append(text.substr(copied, i - copied)).append("\\ufffd");
    copied = i + 6;
    i += 5;
  }
  if (copied == 0) return {};
  return out.append(text.substr(copied));
}

}  // namespace

Result<BridgeMessage> decode_bridge_message(std::string_view text) {
  if (text.size() > kMaxBridgeMessageBytes) return fail("bridge message is larger than 1 MiB");
  const std::string replaced = replace_lone_surrogates(text);
  if (!replaced.empty()) text = replaced;
  JsonReading reading = read_json(text, kMaxBridgeMessageDepth);
  if (reading.outcome == JsonOutcome::TooDeep) return fail("bridge message is nested deeper than 64 levels");
  if (reading.outcome != JsonOutcome::Read) return fail(kForeignPage);
  Json& decoded = reading.value;
  if (!decoded.is_object()) return fail(kForeignPage);
  auto& members = decoded.get_ref<Json::object_t&>();
  const auto token = members.find("token");
  const auto name = members.find("name");
  if (token == members.end() || !token->second.is_string() || name == members.end() ||
      !name->second.is_string())
    return fail(kForeignPage);
  BridgeMessage message{std::move(token->second.get_ref<std::string&>()),
                        std::move(name->second.get_ref<std::string&>()), Json::object()};
  if (const auto args = members.find("args"); args != members.end() && !args->second.is_null())
    message.args = std::move(args->second);
  return message;
}

std::optional<NumberedMessage> split_numbered_message(std::string_view text) {
  constexpr std::size_t kMaxDigits = 15;
  std::size_t digits = 0;
  std::uint64_t id = 0;
  while (digits < text.size() && digits <= kMaxDigits && text[digits] >= '0' && text[digits] <= '9')
    id = id * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
  if (digits == 0 || digits > kMaxDigits || digits >= text.size() || text[digits] != ' ')
    return std::nullopt;
  return NumberedMessage{id, text.substr(digits + 1)};
}

}  // namespace tunora::shell
