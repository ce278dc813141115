// The tray icon as a status item on the session bus (org.kde.StatusNotifierItem), the icon that
// KDE Plasma, GNOME's AppIndicator extension and most panels show, on X11 and Wayland alike.
// Main thread only.
//
// The item registers with the desktop's StatusNotifierWatcher, and again each time a watcher
// appears on the bus (the panel restarted), with the same icon, tooltip and menu. Its menu is a
// DbusMenu that the desktop draws. Activate is a released left click; SecondaryActivate and Scroll
// do nothing; ContextMenu pops the same menu up where the desktop asks. On Wayland the activation
// token the desktop hands over before Activate goes with the next focus request, so that the
// compositor lets the window come to the front.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "shell/gtk/dbus_menu_gtk.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/mpris_gtk.h"
#include "shell/gtk/tray_gtk.h"

namespace tunora::shell::gtk {

// The session bus when a StatusNotifierWatcher is on it right now; null otherwise (no bus, or no
// watcher). Asks the bus once, synchronously.
GObjectPtr<GDBusConnection> session_bus_with_watcher();

using VariantPtr = GOwned<GVariant, g_variant_unref>;

// A well-known name this process's connection took with RequestName; released when it goes.
class OwnedBusName {
 public:
  OwnedBusName(GDBusConnection* bus, std::string name) : bus_(retain(bus)), name_(std::move(name)) {}
  ~OwnedBusName();
  OwnedBusName(const OwnedBusName&) = delete;
  OwnedBusName& operator=(const OwnedBusName&) = delete;
  const std::string& name() const { return name_; }

 private:
  GObjectPtr<GDBusConnection> bus_;
  std::string name_;
};

class SniItem final : public TrayIcon {
 public:
  static Result<std::unique_ptr<SniItem>> create(GtkApp& app, TrayIconSpec spec,
                                                 GDBusConnection* bus);
  ~SniItem() override;

 private:
  SniItem(GtkApp& app, TrayIconSpec spec, GDBusConnection* bus);

  static void on_method(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const char* sender, const char* path,
                          const char* interface, const char* property, GError** error,
                          gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
  static void on_menu_item(GtkMenuItem* item, gpointer self);

  GVariant* property(std::string_view name) const;
  void register_with_watcher();
  void activate();
  void popup_menu(int x, int y);

  GtkApp& app_;
  TrayIconSpec spec_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancel_;
  NodeInfoPtr introspection_;
  std::string title_;
  std::string icon_name_;        // the identifier where the icon theme has it, else empty
  VariantPtr pixmaps_;           // a(iiay): the icon at 1x and at the display's scale
  std::unique_ptr<DbusMenu> dbus_menu_;
  GObjectPtr<GtkWidget> popup_;  // the same menu for ContextMenu
  BusObject object_;
  std::unique_ptr<OwnedBusName> name_;   // taken before anything else is made
  guint watch_ = 0;
  bool watcher_present_ = false;
  std::string activation_token_;   // from ProvideXdgActivationToken, used by the next Activate
};

}  // namespace tunora::shell::gtk
