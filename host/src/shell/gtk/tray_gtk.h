// The tray icon on Linux. Main thread only.
//
// create_tray picks the protocol at start: a status item on the session bus where a
// StatusNotifierWatcher is there (sni_item_gtk.h), else GTK's status icon (the X11 system-tray
// protocol) on an X11 display, else none.
//
// The status icon reports presses and releases of the mouse buttons as tray events; the menu opens on
// the release of the right button (and of the left one when the icon's `menu_on_left_click` is set) with its lower
// left corner at the pointer. When the tray host goes away and a new one appears, the status icon
// docks itself again with the same image, tooltip and menu. When no tray host has taken the status
// icon a few seconds after it was made, the program says so once on standard error, with the line
// it prints where there is no tray at all; a host that comes later still gets the icon.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

class GtkApp;

// A tray icon, whichever protocol shows it; it leaves the desktop when destroyed.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// The tray icon for this desktop, or none (a null pointer, after one line on standard error)
// where there is neither a watcher nor an X11 display: a Wayland session without a tray.
Result<std::unique_ptr<TrayIcon>> create_tray(GtkApp& app, TrayIconSpec spec);

// A popup menu of `items`; choosing one calls `on_activate` with the item as its GtkMenuItem,
// whose id menu_item_id() gives. The menu's floating reference is sunk.
GObjectPtr<GtkWidget> make_popup_menu(const std::vector<MenuItem>& items, GCallback on_activate,
                                      gpointer data);
std::string_view menu_item_id(GtkMenuItem* item);

class GtkTray final : public TrayIcon {
 public:
  static Result<std::unique_ptr<GtkTray>> create(GtkApp& app, TrayIconSpec spec);
  ~GtkTray() override;
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

 private:
  GtkTray(GtkApp& app, TrayIconSpec spec);

  static gboolean on_button_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);
  static gboolean on_embed_deadline(gpointer self);

  void report(const TrayEvent& event);
  void popup_menu(GdkEventButton* event);

  GtkApp& app_;
  TrayIconSpec spec_;
  GObjectPtr<GtkStatusIcon> icon_;
  GObjectPtr<GtkWidget> menu_;   // floating reference sunk: the menu belongs to the tray
  SourceId embed_deadline_;      // when a tray host should have taken the icon
};

}  // namespace tunora::shell::gtk
