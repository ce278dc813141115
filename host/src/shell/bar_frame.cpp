/*
 * Turns the page's JSON for one frame of bars into a checked BarFrame. decode_bar_frame reads the
 * shared members first and then each bar, with small readers that return either a value or a text
 * naming what is wrong. The first failure ends the decoding and is passed up unchanged, so a
 * caller gets a complete frame or none.
 */
#include "shell/bar_frame.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

namespace tunora::shell {
namespace {

constexpr double kMaxSize = 4096;
constexpr double kMaxPosition = 16384;

Result<double> number_in(const Json& object, const char* name, double low, double high) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return fail(std::string(name) + " must be a number");
  const double value = it->get<double>();
  // The finite test has to stand beside the range test: NaN compares false with both limits and
  // would pass them. Both limits are themselves allowed.
  if (!std::isfinite(value) || value < low || value > high)
    return fail(std::string(name) + " is out of range");
  return value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::uint32_t> colour_of(const Json& object, const char* name) {
  const std::string refused = std::string(name) + " must be a text like #60a5fa";
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return fail(refused);
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() != 7 || text[0] != '#') return fail(refused);
  std::uint32_t rgb = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return fail(refused);
    // Each digit moves the earlier ones up four bits, so "#60a5fa" ends as 0x60a5fa; six digits
    // fill the low 24 bits.
    rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
  }
  return rgb;
}

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

Result<Rect> rect_of(const Json& item, const char* what) {
  if (!item.is_object()) return fail(std::string(what) + " must be an object");
  Rect rect;
  for (auto [name, field, low, high] :
       {std::tuple{"x", &rect.x, -kMaxPosition, kMaxPosition},
        std::tuple{"y", &rect.y, -kMaxPosition, kMaxPosition},
        std::tuple{"width", &rect.width, 0.0, kMaxSize},
        std::tuple{"height", &rect.height, 0.0, kMaxSize}}) {
    auto value = number_in(item, name, low, high);
    if (!value) return Error{value.error()};
    *field = value.value();
  }
  return rect;
}

Result<Bar> bar_of(const Json& item) {
  auto rect = rect_of(item, "each bar");
  if (!rect) return Error{rect.error()};
  auto rgb = colour_of(item, "color");
  if (!rgb) return Error{rgb.error()};
  const Rect& r = rect.value();
  return Bar{r.x, r.y, r.width, r.height, rgb.value()};
}

PixelBox whole_pixels(const Rect& r) {
  const int x = static_cast<int>(std::floor(r.x)), y = static_cast<int>(std::floor(r.y));
  // Rounding the far edge, not the width, keeps the whole rectangle covered: x 10.6 and width 5
  // run from floor 10 to ceil(15.6) = 16, a width of 6. The limits checked in rect_of keep the
  // casts within int.
  return {x, y, static_cast<int>(std::ceil(r.x + r.width)) - x,
          static_cast<int>(std::ceil(r.y + r.height)) - y};
}

}  // namespace

Result<BarFrame> decode_bar_frame(const Json& args) {
  if (!args.is_object()) return fail("the arguments must be an object");
  BarFrame frame;
  const auto bars = args.find("bars");
  if (bars == args.end() || !bars->is_array()) return fail("bars must be a list");
  if (bars->size() > kMaxBars) return fail("bars holds more than " + std::to_string(kMaxBars));
  // An empty list returns before the other members are looked at, so they may be missing or
  // malformed. The default box has width 0 and therefore counts as empty.
  if (bars->empty()) return frame;
  auto opacity = number_in(args, "opacity", 0, 1);
  if (!opacity) return Error{opacity.error()};
  frame.opacity = opacity.value();
  const auto box = args.find("box");
  // A missing box is passed on as JSON null, which rect_of refuses with "box must be an object".
  auto rect = rect_of(box == args.end() ? Json() : *box, "box");
  if (!rect) return Error{rect.error()};
  frame.box = whole_pixels(rect.value());
  auto background = colour_of(args, "background");
  if (!background) return Error{background.error()};
  frame.background = background.value();
  for (const Json& item : *bars) {
    auto bar = bar_of(item);
    if (!bar) return Error{bar.error()};
    frame.bars.push_back(bar.value());
  }
  return frame;
}

}  // namespace tunora::shell
