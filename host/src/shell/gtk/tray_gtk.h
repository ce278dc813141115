// The tray icon on Linux: GTK's status icon (the X11 system-tray protocol). Main thread only.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace tunora::shell::gtk {

class GtkApp;

class GtkTray {
 public:
  static Result<std::unique_ptr<GtkTray>> create(GtkApp& app, TrayIconSpec spec);
  virtual ~GtkTray() = default;
};

}  // namespace tunora::shell::gtk
