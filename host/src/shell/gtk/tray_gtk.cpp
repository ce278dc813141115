#include "shell/gtk/tray_gtk.h"

namespace tunora::shell::gtk {

Result<std::unique_ptr<GtkTray>> GtkTray::create(GtkApp&, TrayIconSpec) {
  return fail("the tray icon is not available");
}

}  // namespace tunora::shell::gtk
