/*
 * Builds a flat menu under one root item and hands it to a D-Bus menu server. Each item carries
 * its id as attached data, which on_activated reads back to call on_choose_.
 */
#include "shell/gtk/dbus_menu_gtk.h"

#include <libdbusmenu-glib/menuitem.h>

namespace tunora::shell::gtk {
namespace {

constexpr const char* kItemIdKey = "tunora-menu-item-id";

}  // namespace

DbusMenu::DbusMenu(const char* object_path, const std::vector<MenuItem>& items,
                   std::function<void(std::string_view)> on_choose)
    : on_choose_(std::move(on_choose)),
      server_(dbusmenu_server_new(object_path)),
      root_(dbusmenu_menuitem_new()) {
  for (const MenuItem& entry : items) {
    GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
    // The item owns this copy of the id and frees it with g_free, so `items` need not outlive the
    // constructor.
    g_object_set_data_full(G_OBJECT(item.get()), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated),
                     this);
    dbusmenu_menuitem_child_append(root_.get(), item.get());
    items_.push_back(std::move(item));
  }
  // Set once the children are in place, so the server gets the finished tree.
  dbusmenu_server_set_root(server_.get(), root_.get());
}

DbusMenu::~DbusMenu() {
  // Others may still hold references to the items, so their handlers must not keep a pointer to
  // this menu.
  for (auto& item : items_) g_signal_handlers_disconnect_by_data(item.get(), this);
}

void DbusMenu::on_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  auto* menu = static_cast<DbusMenu*>(self);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id && menu->on_choose_) menu->on_choose_(id);
}

}  // namespace tunora::shell::gtk
