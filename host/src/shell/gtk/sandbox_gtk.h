// The web processes' sandbox: WebKit starts each web process inside bubblewrap (new mount, PID,
// network, IPC and UTS namespaces, a system-call filter) and gives it the session and
// accessibility buses through xdg-dbus-proxy. Main thread, before the first web view is made.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result.h"

namespace tunora::shell::gtk {

// Turns the sandbox on for every web process of `context`. Fails, and leaves it off, where it
// cannot start on this system: WebKit would end the whole program with an assertion when the
// first web process fails to start (no user namespaces, a bubblewrap or xdg-dbus-proxy missing),
// so the same namespaces are tried first with bubblewrap itself, and its own words are the
// error. Where the user switched the sandbox off for the web view
// (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS set to anything but 0), WebKit keeps it off and
// nothing is tried. A session bus address whose socket folder does not exist is dropped from the
// environment first, and a Wayland display named by its full path in the runtime folder is named
// by its file (WebKit would end the program over either); a display elsewhere is an error.
Result<void> enable_web_sandbox(WebKitWebContext* context);

}  // namespace tunora::shell::gtk
