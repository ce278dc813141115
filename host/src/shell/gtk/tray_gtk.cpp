#include "shell/gtk/tray_gtk.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/gtk/app_gtk.h"
#include "shell/gtk/sni_item_gtk.h"

// GtkStatusIcon is deprecated in GTK 3 but remains the toolkit's only client of the X11
// system-tray protocol that tells a left click from the menu button.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tunora::shell::gtk {
namespace {

constexpr const char* kItemIdKey = "tunora-menu-item-id";

// How long an X11 tray host may take to embed the status icon before the program says there is none.
constexpr guint kEmbedWaitSeconds = 5;

void say_no_tray_icon() {
  std::fprintf(stderr,
               "no tray icon: this desktop has no StatusNotifierWatcher on the session bus and no "
               "X11 system tray\n");
  std::fflush(stderr);
}

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case GDK_BUTTON_PRIMARY: return MouseButton::Left;
    case GDK_BUTTON_MIDDLE: return MouseButton::Middle;
    case GDK_BUTTON_SECONDARY: return MouseButton::Right;
    default: return std::nullopt;
  }
}

}  // namespace

GObjectPtr<GtkWidget> make_popup_menu(const std::vector<MenuItem>& items, GCallback on_activate,
                                      gpointer data) {
  GObjectPtr<GtkWidget> menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const MenuItem& entry : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", on_activate, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
    gtk_widget_show(item);
  }
  return menu;
}

std::string_view menu_item_id(GtkMenuItem* item) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  return id ? id : "";
}

Result<std::unique_ptr<TrayIcon>> create_tray(GtkApp& app, TrayIconSpec spec) {
  if (auto bus = session_bus_with_watcher()) {
    auto item = SniItem::create(app, spec, bus.get());
    if (item) return std::unique_ptr<TrayIcon>(std::move(item).value());
    // The desktop's own tray may still take an X11 icon.
    std::fprintf(stderr, "the tray icon cannot be a status item: %s\n", item.error().c_str());
  }
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    auto icon = GtkTray::create(app, std::move(spec));
    if (!icon) return fail(icon.error());
    return std::unique_ptr<TrayIcon>(std::move(icon).value());
  }
#endif
  say_no_tray_icon();
  return std::unique_ptr<TrayIcon>();
}

GtkTray::GtkTray(GtkApp& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}

Result<std::unique_ptr<GtkTray>> GtkTray::create(GtkApp& app, TrayIconSpec spec) {
  constexpr int side = static_cast<int>(kIconSide);
  if (spec.rgba.size() != kIconSide * kIconSide * 4)
    return fail("the tray icon image is not a 32 by 32 RGBA image");

  // The tray keeps its own copy of the pixels.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
  if (!pixbuf) return fail("the tray icon image could not be created");
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int row = 0; row < side; ++row)
    std::memcpy(pixels + row * stride, spec.rgba.data() + row * side * 4, side * 4);

  std::unique_ptr<GtkTray> tray(new GtkTray(app, std::move(spec)));
  tray->icon_ = GObjectPtr<GtkStatusIcon>(gtk_status_icon_new());
  if (!tray->icon_) return fail("the tray icon could not be created");
  GtkStatusIcon* icon = tray->icon_.get();
  gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
  gtk_status_icon_set_tooltip_text(icon, tray->spec_.tooltip.c_str());

  tray->menu_ = make_popup_menu(tray->spec_.menu, G_CALLBACK(on_item_activate), tray.get());

  // Handling the raw button events keeps GTK's own "activate" (left press) and "popup-menu"
  // (right press) from running: the menu opens on the release instead.
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), tray.get());
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), tray.get());
  gtk_status_icon_set_visible(icon, TRUE);
  tray->embed_deadline_ = SourceId(g_timeout_add_seconds(kEmbedWaitSeconds, on_embed_deadline, tray.get()));
  return tray;
}

gboolean GtkTray::on_embed_deadline(gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->embed_deadline_.ended();
  if (!gtk_status_icon_is_embedded(tray->icon_.get())) say_no_tray_icon();
  return G_SOURCE_REMOVE;
}

GtkTray::~GtkTray() {
  embed_deadline_.reset();
  if (icon_) {
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
    gtk_status_icon_set_visible(icon_.get(), FALSE);
  }
  // The menu's popup window holds it: destroying breaks that cycle.
  if (menu_) gtk_widget_destroy(menu_.get());
  menu_.reset();
  icon_.reset();
  // The icon leaves the tray now, not only when the connection to the display closes.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkTray::report(const TrayEvent& event) {
  if (spec_.on_tray_event) spec_.on_tray_event(app_, event);
}

gboolean GtkTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto button = button_of(event->button);
  if (!button) return FALSE;
  auto* tray = static_cast<GtkTray*>(self);
  if (event->type == GDK_BUTTON_PRESS)
    tray->report({TrayEventKind::Click, *button, ButtonState::Pressed});
  else if (event->type == GDK_2BUTTON_PRESS)
    tray->report({TrayEventKind::DoubleClick, *button, ButtonState::Pressed});
  return TRUE;
}

gboolean GtkTray::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto button = button_of(event->button);
  if (!button) return FALSE;
  auto* tray = static_cast<GtkTray*>(self);
  tray->report({TrayEventKind::Click, *button, ButtonState::Released});
  if (*button == MouseButton::Right ||
      (*button == MouseButton::Left && tray->spec_.menu_on_left_click))
    tray->popup_menu(event);
  return TRUE;
}

void GtkTray::popup_menu(GdkEventButton* event) {
  if (!menu_ || spec_.menu.empty()) return;
  // Lower left corner of the menu at the pointer; GTK flips it below when there is no room above.
  GdkWindow* root = gdk_screen_get_root_window(gtk_status_icon_get_screen(icon_.get()));
  const GdkRectangle at{static_cast<int>(event->x_root), static_cast<int>(event->y_root), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), root, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_SOUTH_WEST, reinterpret_cast<GdkEvent*>(event));
}

void GtkTray::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  if (tray->spec_.on_menu) tray->spec_.on_menu(tray->app_, menu_item_id(item));
}

}  // namespace tunora::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
