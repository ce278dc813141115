#include "shell/bridge_message.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace tunora::shell {
namespace {

constexpr const char* kForeignPage = "bridge calls are accepted only from the application's own page";

// Builds the document from the parser's events. The library's own builder finds each member's
// place by a linear search of the object, which makes an object of many members cost quadratic
// time; here each open object keeps an index of its names.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
  bool string(string_t& value) { return add(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }   // JSON text has none

  bool start_object(size_t) { return open(Json::object()); }
  bool key(string_t& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool too_deep() const { return too_deep_; }
  Json take() { return std::move(root_); }

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, size_t> index;   // objects: name -> place
  };

  // Places a value in the innermost open container (or as the root); returns where it went.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& top = stack_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // The object's storage is a vector of members in order; the index stands in for its search.
    auto& members = static_cast<std::vector<Json::object_t::value_type>&>(
        top.value->get_ref<Json::object_t&>());
    const auto [found, added] = top.index.try_emplace(key_, members.size());
    if (!added) {
      members[found->second].second = std::move(value);
      return &members[found->second].second;
    }
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    if (stack_.size() >= kMaxBridgeMessageDepth) {
      too_deep_ = true;
      return false;
    }
    // Containers of a container already open never move: each is placed before its contents.
    stack_.push_back(Open{place(std::move(container)), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> stack_;
  std::string key_;
  bool too_deep_ = false;
};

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
  Builder builder;
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                      /*strict=*/true);
  if (builder.too_deep()) return fail("bridge message is nested deeper than 64 levels");
  if (!parsed) return fail(kForeignPage);
  Json decoded = builder.take();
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

}  // namespace tunora::shell
