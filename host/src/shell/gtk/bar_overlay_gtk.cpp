/*
 * Paints the host's bars over a web view in a draw handler that runs after the view's own. show()
 * stores the frame and queues a repaint of its box; on_draw reads the stored frame whenever GTK
 * repaints.
 */
#include "shell/gtk/bar_overlay_gtk.h"

#include <algorithm>
#include <utility>

namespace tunora::shell::gtk {
namespace {

void set_rgb(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                       (rgb & 0xff) / 255.0);
}

// A fully rounded upright rectangle: its corners are circles of half its smaller side.
void rounded_bar(cairo_t* cr, const Bar& bar) {
  // Half the smaller side: a 6 by 20 bar gets r = 3, so the corner arcs join into a half circle at
  // each end and cairo links them with straight sides.
  const double r = std::min(bar.width, bar.height) / 2;
  const double left = bar.x, top = bar.y, right = bar.x + bar.width, bottom = bar.y + bar.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - r, top + r, r, -G_PI / 2, 0);
  cairo_arc(cr, right - r, bottom - r, r, 0, G_PI / 2);
  cairo_arc(cr, left + r, bottom - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, left + r, top + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

BarOverlay::BarOverlay(GtkWidget* view) : view_(retain(view)) {
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), this);
}

// The handler holds a plain pointer to this object and the view may live longer, so it is
// disconnected while view_ still keeps the view alive.
BarOverlay::~BarOverlay() { g_signal_handlers_disconnect_by_data(view_.get(), this); }

void BarOverlay::show(BarFrame frame) {
  frame_ = std::move(frame);
  const PixelBox& box = frame_.box;
  if (!frame_.bars.empty() && !box.empty())
    gtk_widget_queue_draw_area(view_.get(), box.x, box.y, box.width, box.height);
}

gboolean BarOverlay::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  const BarFrame& frame = static_cast<BarOverlay*>(self)->frame_;
  if (frame.bars.empty() || frame.box.empty()) return FALSE;
  cairo_save(cr);
  cairo_rectangle(cr, frame.box.x, frame.box.y, frame.box.width, frame.box.height);
  cairo_clip(cr);
  set_rgb(cr, frame.background);
  cairo_paint(cr);
  // The bars as one group at the frame's opacity, as the page's translucent meter is drawn.
  cairo_push_group(cr);
  for (const Bar& bar : frame.bars) {
    // rounded_bar needs a positive radius, so a bar without area is left out.
    if (bar.width <= 0 || bar.height <= 0) continue;
    set_rgb(cr, bar.rgb);
    rounded_bar(cr, bar);
    cairo_fill(cr);
  }
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, frame.opacity);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace tunora::shell::gtk
