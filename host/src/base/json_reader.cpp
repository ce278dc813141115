#include "base/json_reader.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace tunora {
namespace {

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

  explicit Builder(size_t max_depth) : max_depth_(max_depth) {}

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

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  std::string& error() { return error_; }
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
    if (stack_.size() >= max_depth_) {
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

  size_t max_depth_;
  Json root_;
  std::vector<Open> stack_;
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

}  // namespace

JsonReading read_json(std::string_view text, size_t max_depth) {
  Builder builder(max_depth);
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                      /*strict=*/true);
  JsonReading reading;
  if (builder.too_deep()) {
    reading.outcome = JsonOutcome::TooDeep;
  } else if (!parsed) {
    reading.error = std::move(builder.error());
  } else {
    reading.outcome = JsonOutcome::Read;
    reading.value = builder.take();
  }
  return reading;
}

}  // namespace tunora
