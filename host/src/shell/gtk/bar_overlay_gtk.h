// Bars drawn by the host over a window's web view (GTK 3, cairo), after the view has drawn itself,
// so presses and pointer moves still go to the page. A new frame repaints only its box: the page's
// level meter moves without a frame of the web view (which, composited in software, repaints the
// whole window for each). The web view draws nothing when the window repaints a part of it on its
// own behalf (it paints when its page brings a new frame), so the box is filled with the frame's
// background first; a frame without bars leaves the pixels on screen to the page's next frame,
// which shows its own bars there by then. Main thread.
#pragma once

#include <gtk/gtk.h>

#include "shell/bar_frame.h"
#include "shell/gtk/gobject_ptr.h"

namespace tunora::shell::gtk {

class BarOverlay {
 public:
  explicit BarOverlay(GtkWidget* view);
  ~BarOverlay();
  BarOverlay(const BarOverlay&) = delete;
  BarOverlay& operator=(const BarOverlay&) = delete;

  // Replaces the bars drawn over the view.
  void show(BarFrame frame);

 private:
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);

  GObjectPtr<GtkWidget> view_;
  BarFrame frame_;
};

}  // namespace tunora::shell::gtk
