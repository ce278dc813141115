// The tray icon on Linux: GTK's status icon (the X11 system-tray protocol). Main thread only.
//
// The icon reports presses and releases of the mouse buttons as tray events; the menu opens on
// the release of the right button (and of the left one when the icon's `menu_on_left_click` is set) with its lower
// left corner at the pointer. When the tray host goes away and a new one appears, the status icon
// docks itself again with the same image, tooltip and menu.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/gobject_ptr.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

class GtkApp;

class GtkTray {
 public:
  static Result<std::unique_ptr<GtkTray>> create(GtkApp& app, TrayIconSpec spec);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 private:
  GtkTray(GtkApp& app, TrayIconSpec spec);

  static gboolean on_button_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  void report(const TrayEvent& event);
  void popup_menu(GdkEventButton* event);

  GtkApp& app_;
  TrayIconSpec spec_;
  GObjectPtr<GtkStatusIcon> icon_;
  GObjectPtr<GtkWidget> menu_;   // floating reference sunk: the menu belongs to the tray
};

}  // namespace tunora::shell::gtk
