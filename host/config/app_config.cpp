/*
 * Builds two values in code: the shell's configuration, with its single window and updater
 * settings, and the set of permission names. Both functions take no arguments, keep no state
 * between calls and return a new object by value, so they can be called in any order and a caller
 * may change its copy freely.
 */
#include "config/app_config.h"

namespace tunora {

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = "Tunora";
  config.version = "1.0.0";
  config.identifier = "com.velmark.tunora";
  config.scheme = "tunora";
  config.dev_url = "http://127.0.0.1:5175/";

  // Filled in as a local first and added to the list at the end; the label is the name a window
  // goes by, so code that says "main" depends on this spelling.
  WindowConfig main;
  main.label = "main";
  main.title = "Tunora";
  main.url = "index.html";
  // The starting size has to stay at or above the minimum below: 400 by 700 against 360 by 600.
  main.width = 400;
  main.height = 700;
  main.min_width = 360;
  main.min_height = 600;
  // Without system decorations the page has to offer its own way to move and close the window,
  // which is why the permission set lists window.startDragging, window.minimize, window.close and
  // window.toggleMaximize.
  main.decorations = false;
  main.transparent = true;
  main.shadow = false;
  main.center = false;
  main.skip_taskbar = false;
  main.visible = true;
  main.focus = true;
  main.zoom_hotkeys = false;
  main.scripting = true;
  main.user_agent = "Tunora/1.0";
  // This copies the window, so a field set on the local after this line would not reach the
  // configuration.
  config.windows.push_back(main);

  // The braces replace the whole endpoint list with this one entry.
  config.updater.endpoints = {TUNORA_UPDATE_ENDPOINT};
  config.updater.pubkey = TUNORA_UPDATE_PUBKEY;
  return config;
}

PermissionSet make_permission_set() {
  // Names are plain strings, so a misspelt one still compiles. The counts in the group comments
  // are kept by hand and need changing with the entries.
  return PermissionSet({
      // application (8)
      "app.name", "app.version", "app.identifier", "app.shellVersion", "app.bundleType",
      "app.supportsMultipleWindows", "app.listen", "app.unlisten",
      // events (4)
      "event.emit", "event.emitTo", "event.listen", "event.unlisten",
      // window (31): read-only queries, then four actions
      "window.getAll", "window.scaleFactor", "window.innerPosition", "window.outerPosition",
      "window.innerSize", "window.outerSize", "window.isFullscreen", "window.isMinimized",
      "window.isMaximized", "window.isFocused", "window.isDecorated", "window.isResizable",
      "window.isMaximizable", "window.isMinimizable", "window.isClosable", "window.isVisible",
      "window.isEnabled", "window.isAlwaysOnTop", "window.currentMonitor", "window.primaryMonitor",
      "window.availableMonitors", "window.monitorFromPoint", "window.cursorPosition",
      "window.theme", "window.title", "window.activityName", "window.sceneIdentifier",
      "window.minimize", "window.close", "window.startDragging", "window.toggleMaximize",
      // web view (4)
      "webview.getAll", "webview.position", "webview.size", "webview.toggleDevtools",
      // paths (8)
      "path.resolveDirectory", "path.resolve", "path.join", "path.normalize", "path.basename",
      "path.dirname", "path.extname", "path.isAbsolute",
      // images (5)
      "image.new", "image.fromBytes", "image.fromPath", "image.rgba", "image.size",
      // menus (22)
      "menu.new", "menu.get", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
      "menu.removeAt", "menu.items", "menu.popup", "menu.createDefault", "menu.text",
      "menu.setText", "menu.isEnabled", "menu.setEnabled", "menu.isChecked", "menu.setChecked",
      "menu.setAccelerator", "menu.setIcon", "menu.setAsAppMenu", "menu.setAsWindowMenu",
      "menu.setAsHelpMenu", "menu.setAsWindowsMenu",
      // tray (12)
      "tray.new", "tray.getById", "tray.removeById", "tray.setIcon", "tray.setMenu",
      "tray.setTooltip", "tray.setTitle", "tray.setVisible", "tray.setTempDirPath",
      "tray.setIconAsTemplate", "tray.setMenuAsTemplate", "tray.setShowMenuOnLeftClick",
      // resources (1)
      "resources.close",
      // HTTP (5), scoped to http:// and https:// addresses
      "http.fetch", "http.fetchSend", "http.fetchReadBody", "http.fetchCancel",
      "http.fetchCancelBody",
      // process (2)
      "process.exit", "process.restart",
      // updater (4)
      "updater.check", "updater.download", "updater.install", "updater.downloadAndInstall",
  });
}

}  // namespace tunora
