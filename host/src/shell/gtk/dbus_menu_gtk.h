// The tray menu exported on the session bus (com.canonical.dbusmenu, through libdbusmenu-glib),
// for desktops that draw a status item's menu themselves. Main thread only.
//
// The items keep the order, texts and enabled state they are given; none has a shortcut. A
// "clicked" event on an item calls `on_choose` with the item's id.
#pragma once

#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/tray.h"

namespace tunora::shell::gtk {

class DbusMenu {
 public:
  // Exported at `object_path` on the shared session-bus connection once the loop runs.
  DbusMenu(const char* object_path, const std::vector<MenuItem>& items,
           std::function<void(std::string_view item_id)> on_choose);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

 private:
  static void on_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  std::function<void(std::string_view)> on_choose_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  std::vector<GObjectPtr<DbusmenuMenuitem>> items_;
};

}  // namespace tunora::shell::gtk
