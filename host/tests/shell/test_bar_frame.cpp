// The bars a page hands its window to draw: what is read and what is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "shell/bar_frame.h"

namespace tunora::shell {
namespace {

// A valid frame is built from small helpers, damaged in one place at a time, and given to
// decode_bar_frame, which either returns the decoded frame or an error text naming the member at
// fault. The helpers return fresh JSON values, so one case cannot affect the next. Bars keep their
// fractional coordinates, while the surrounding box is widened to whole pixels.
Json bar(double x, double y, double width, double height, const char* color = "#60a5fa") {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"color", color}};
}

// The box has fractional edges on purpose, so that rounding shows in the result. The other members
// are valid, which leaves the bars passed in as the only possible cause of a refusal.
Json frame_of(Json bars) {
  return {{"box", {{"x", 99.5}, {"y", 100.25}, {"width", 116}, {"height", 32}}},
          {"background", "#FFFFFF"}, {"opacity", 0.8}, {"bars", std::move(bars)}};
}

TEST(BarFrame, ReadsTheBoxWidenedToWholePixelsAndEveryBarWithItsColour) {
  auto frame = decode_bar_frame(frame_of({bar(100.5, 120, 4, 12.25, "#60A5fa"), bar(108.5, 128, 4, 4, "#e2e8f0")}));
  ASSERT_TRUE(frame) << frame.error();
  const BarFrame& f = frame.value();
  // Left and top round down, right and bottom round up: x runs from 99.5 to 215.5 and becomes 99
  // to 216, width 117; y runs from 100.25 to 132.25 and becomes 100 to 133, height 33. Rounding
  // the width alone would give 116 and cut off the last column.
  EXPECT_EQ(std::tuple(f.box.x, f.box.y, f.box.width, f.box.height), std::tuple(99, 100, 117, 33));
  // A colour becomes one number with red in the highest byte, and hex digits are taken in either
  // case.
  EXPECT_EQ(f.background, 0xffffffu);
  EXPECT_DOUBLE_EQ(f.opacity, 0.8);
  ASSERT_EQ(f.bars.size(), 2u);
  EXPECT_EQ(std::tuple(f.bars[0].x, f.bars[0].y, f.bars[0].width, f.bars[0].height, f.bars[0].rgb),
            std::tuple(100.5, 120.0, 4.0, 12.25, 0x60a5fau));
  EXPECT_EQ(f.bars[1].rgb, 0xe2e8f0u);
  // No bars: nothing else is needed, and nothing is drawn.
  auto none = decode_bar_frame({{"bars", Json::array()}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none.value().bars.empty());
  EXPECT_TRUE(none.value().box.empty());
}

TEST(BarFrame, RefusesWhatItCannotDrawNamingTheMember) {
  const Json good = bar(100, 100, 4, 4);
  // Sets one member of an otherwise valid frame, so the expected error can come only from that
  // member.
  auto with = [&](const char* name, Json value) {
    Json f = frame_of({good});
    f[name] = std::move(value);
    return f;
  };
  auto without = [&](const char* name) {
    Json f = frame_of({good});
    f.erase(name);
    return f;
  };
  // The texts name the member without its place: a box that is too wide and a bar with a negative
  // width both give "width is out of range". The last case writes its bar by hand because the bar
  // helper always supplies a height.
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json::array(), "the arguments must be an object"},
      {without("bars"), "bars must be a list"},
      {with("bars", Json::object()), "bars must be a list"},
      {frame_of(Json(std::vector<Json>(kMaxBars + 1, good))), "bars holds more than 64"},
      {without("opacity"), "opacity must be a number"},
      {with("opacity", "1"), "opacity must be a number"},
      {with("opacity", 1.5), "opacity is out of range"},
      {without("box"), "box must be an object"},
      {with("box", {{"x", 0}, {"y", 0}, {"width", 5000}, {"height", 32}}), "width is out of range"},
      {without("background"), "background must be a text like #60a5fa"},
      {with("background", "white"), "background must be a text like #60a5fa"},
      {frame_of({1}), "each bar must be an object"},
      {frame_of({bar(0, 0, -1, 4)}), "width is out of range"},
      {frame_of({bar(0, 0, 4, 5000)}), "height is out of range"},
      {frame_of({bar(1e9, 0, 4, 4)}), "x is out of range"},
      {frame_of({bar(0, 0, 4, 4, "60a5fa")}), "color must be a text like #60a5fa"},
      {frame_of({bar(0, 0, 4, 4, "#60a5fg")}), "color must be a text like #60a5fa"},
      {frame_of({bar(0, 0, 4, 4, "#fff")}), "color must be a text like #60a5fa"},
      {frame_of(Json::array({Json{{"x", 0}, {"y", 0}, {"width", 4}, {"color", "#ffffff"}}})),
       "height must be a number"},
  };
  // The arguments are dumped on failure, since several cases share the same error text.
  for (const auto& c : cases) {
    auto frame = decode_bar_frame(c.args);
    ASSERT_FALSE(frame) << c.args.dump();
    EXPECT_EQ(frame.error(), c.error) << c.args.dump();
  }
  // NaN and infinity cannot come as JSON numbers from the page; a hand-made one is refused too.
  EXPECT_FALSE(decode_bar_frame(frame_of({bar(0, 0, 4, std::nan(""))})));
}

}  // namespace
}  // namespace tunora::shell
