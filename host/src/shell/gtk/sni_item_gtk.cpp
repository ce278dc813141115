#include "shell/gtk/sni_item_gtk.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/gtk/app_gtk.h"

namespace tunora::shell::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr int kBusTimeoutMs = 3000;

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The display's largest scale factor (GDK_SCALE, or the monitors' own).
int display_scale() {
  int scale = 1;
  if (GdkDisplay* display = gdk_display_get_default()) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      scale = std::max(scale, gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i)));
  }
  return scale;
}

// One IconPixmap entry: `side` x `side` straight-alpha RGBA pixels as ARGB32 in network byte
// order, each pixel repeated `scale` times across and down (the window's own icon drawn at the
// display's scale shows the same squares).
GVariant* argb_pixmap(const std::vector<unsigned char>& rgba, int side, int scale) {
  const int out = side * scale;
  std::vector<unsigned char> argb(static_cast<size_t>(out) * out * 4);
  for (int y = 0; y < out; ++y) {
    for (int x = 0; x < out; ++x) {
      const unsigned char* p = &rgba[(static_cast<size_t>(y / scale) * side + x / scale) * 4];
      unsigned char* q = &argb[(static_cast<size_t>(y) * out + x) * 4];
      q[0] = p[3];
      q[1] = p[0];
      q[2] = p[1];
      q[3] = p[2];
    }
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  return g_variant_new("(ii@ay)", out, out, bytes);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

bool is_x11() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// Takes `name` on `bus` for this connection alone, synchronously: fails with the reason when
// another connection holds it (or the bus refuses), so that the caller can fall back at once.
Result<void> request_bus_name(GDBusConnection* bus, const std::string& name) {
  // The bus's answers to RequestName: this connection owns the name now, or already did.
  constexpr guint32 kPrimaryOwner = 1, kAlreadyOwner = 4;
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), guint32{G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE}),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error));
  GErrorPtr failed(error);
  if (!reply) return fail("the bus name " + name + " could not be taken: " + failed->message);
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer != kPrimaryOwner && answer != kAlreadyOwner)
    return fail("the bus name " + name + " is held by another process");
  return {};
}

}  // namespace

OwnedBusName::~OwnedBusName() {
  if (!bus_) return;
  // Sent without waiting for the answer: the item's destructor flushes the connection.
  g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

GObjectPtr<GDBusConnection> session_bus_with_watcher() {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  GErrorPtr failed(error);
  if (!bus) return {};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
  if (!reply) return {};
  gboolean has_owner = FALSE;
  g_variant_get(reply, "(b)", &has_owner);
  g_variant_unref(reply);
  if (!has_owner) return {};
  return bus;
}

SniItem::SniItem(GtkApp& app, TrayIconSpec spec, GDBusConnection* bus)
    : app_(app), spec_(std::move(spec)), bus_(retain(bus)), cancel_(g_cancellable_new()) {}

Result<std::unique_ptr<SniItem>> SniItem::create(GtkApp& app, TrayIconSpec spec,
                                                 GDBusConnection* bus) {
  const int side = spec.side;
  if (side <= 0 || spec.rgba.size() != static_cast<size_t>(side) * side * 4)
    return fail("the tray icon image is not a square RGBA image");

  // The conventional name: one item of this process. Held by another process (which can take
  // any name), the item could never register: the caller falls back as without a watcher.
  const std::string bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  if (auto taken = request_bus_name(bus, bus_name); !taken) return fail(taken.error());

  std::unique_ptr<SniItem> item(new SniItem(app, std::move(spec), bus));
  item->name_ = std::make_unique<OwnedBusName>(bus, bus_name);
  GError* error = nullptr;
  item->introspection_ = NodeInfoPtr(g_dbus_node_info_new_for_xml(kIntrospection, &error));
  if (!item->introspection_) {
    GErrorPtr failed(error);
    return fail(std::string("the tray item could not be described: ") + failed->message);
  }

  const AppConfig& config = app.context().config;
  item->title_ = config.product_name;
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), config.identifier.c_str()))
    item->icon_name_ = config.identifier;
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add_value(&pixmaps, argb_pixmap(item->spec_.rgba, side, 1));
  if (const int scale = display_scale(); scale > 1)
    g_variant_builder_add_value(&pixmaps, argb_pixmap(item->spec_.rgba, side, scale));
  item->pixmaps_ = VariantPtr(g_variant_ref_sink(g_variant_builder_end(&pixmaps)));

  // The session bus outlives nothing of ours: losing it takes the icon away, not the program.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  static const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};
  const guint id = g_dbus_connection_register_object(
      bus, kItemPath, g_dbus_node_info_lookup_interface(item->introspection_.get(), kItemInterface),
      &vtable, item.get(), nullptr, &error);
  if (!id) {
    GErrorPtr failed(error);
    return fail(std::string("the tray item could not be exported: ") + failed->message);
  }
  item->object_ = BusObject(bus, id);

  SniItem* self = item.get();
  item->dbus_menu_ = std::make_unique<DbusMenu>(kMenuPath, item->spec_.menu,
                                                [self](std::string_view item_id) {
                                                  if (self->spec_.on_menu)
                                                    self->spec_.on_menu(self->app_, item_id);
                                                });
  item->popup_ = make_popup_menu(item->spec_.menu, G_CALLBACK(on_menu_item), self);

  item->watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher_appeared, on_watcher_vanished, self,
                                                nullptr);
  return item;
}

SniItem::~SniItem() {
  g_cancellable_cancel(cancel_.get());
  if (watch_) g_bus_unwatch_name(watch_);
  name_.reset();
  object_.reset();
  dbus_menu_.reset();
  if (popup_) gtk_widget_destroy(popup_.get());
  // The name leaves the bus now, not only when the process's connection closes.
  if (bus_) g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

void SniItem::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->watcher_present_ = true;
  item->register_with_watcher();
}

void SniItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  // The item stays on the bus; the next watcher to appear gets it registered again.
  static_cast<SniItem*>(self)->watcher_present_ = false;
}

// Runs each time a watcher appears on the bus (the item's name is ours from the start).
void SniItem::register_with_watcher() {
  if (!watcher_present_) return;
  g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", name_->name().c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, cancel_.get(),
                         on_registered, this);
}

void SniItem::on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  GErrorPtr failed(error);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  // A cancelled call belongs to an item that is gone.
  if (g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  std::fprintf(stderr, "the tray icon could not register with the desktop: %s\n",
               failed->message);
  std::fflush(stderr);
}

GVariant* SniItem::property(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(app_.context().config.identifier.c_str());
  if (name == "Title") return g_variant_new_string(title_.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(icon_name_.c_str());
  if (name == "IconPixmap") return g_variant_ref(pixmaps_.get());
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
    return g_variant_new_string("");
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  if (name == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", icon_name_.c_str(), empty_pixmaps(),
                         spec_.tooltip.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

GVariant* SniItem::on_get(GDBusConnection*, const char*, const char*, const char*,
                          const char* property, GError** error, gpointer self) {
  GVariant* value = static_cast<SniItem*>(self)->property(property);
  if (!value)
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

void SniItem::on_method(GDBusConnection*, const char*, const char*, const char*,
                        const char* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  const std::string_view name = method;
  // The answer goes first: what the item does may end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") {
    item->activate();
  } else if (name == "ContextMenu") {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    item->popup_menu(x, y);
  } else if (name == "ProvideXdgActivationToken") {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    item->activation_token_ = token ? token : "";
  }
  // SecondaryActivate (a middle click) and Scroll do nothing.
}

void SniItem::activate() {
#ifdef GDK_WINDOWING_WAYLAND
  // The compositor lets a window come to the front only with a token from the desktop: the next
  // focus request (the window's present) hands it over.
  GdkDisplay* display = gdk_display_get_default();
  if (!activation_token_.empty() && GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, activation_token_.c_str());
#endif
  activation_token_.clear();
  if (spec_.on_tray_event)
    spec_.on_tray_event(app_, {TrayEventKind::Click, MouseButton::Left, ButtonState::Released});
}

void SniItem::popup_menu(int x, int y) {
  if (!popup_ || spec_.menu.empty()) return;
  if (is_x11()) {
    // Lower left corner at the point the desktop gave; GTK flips it below when there is no room.
    GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup_.get()), root, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_SOUTH_WEST, nullptr);
  } else {
    // A Wayland client cannot place a menu on the screen at large: it opens at the pointer
    // where the compositor allows that.
    gtk_menu_popup_at_pointer(GTK_MENU(popup_.get()), nullptr);
  }
}

void SniItem::on_menu_item(GtkMenuItem* menu_item, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  if (item->spec_.on_menu) item->spec_.on_menu(item->app_, menu_item_id(menu_item));
}

}  // namespace tunora::shell::gtk
