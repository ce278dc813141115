// Bars the page asks a window to draw over its web view: fully rounded upright rectangles in page
// coordinates (CSS pixels from the view's top left), each in one colour, the whole group at one
// opacity, on a box of one opaque colour that the bars lie in (the page's own picture under the
// box is not drawn again when the bars change: the box is painted whole). The page's level meter
// hands its frames over this way where the window can draw them itself, so that its motion costs
// no frame of the web view. Toolkit-free.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tunora::shell {

struct Bar {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t rgb = 0;   // 0xRRGGBB
};

// A box in whole pixels.
struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

struct BarFrame {
  PixelBox box;               // empty: nothing is drawn (the frame before stays until the page's next)
  std::uint32_t background = 0xffffff;
  double opacity = 1;
  std::vector<Bar> bars;      // drawn clipped to the box
};

// The most bars one frame may carry.
inline constexpr std::size_t kMaxBars = 64;

// Reads {box: {x, y, width, height}, background: "#rrggbb", opacity, bars: [{x, y, width,
// height, color: "#rrggbb"}]} as the page sends it; a frame without bars needs nothing else and
// draws nothing. Every number must be finite; sizes lie in 0..4096 and positions within +-16384
// pixels, the opacity in 0..1; anything else is refused with a text that names the member. The
// box is widened to whole pixels.
Result<BarFrame> decode_bar_frame(const Json& args);

}  // namespace tunora::shell
