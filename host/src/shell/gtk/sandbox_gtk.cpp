#include "shell/gtk/sandbox_gtk.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/gtk/gobject_ptr.h"
#include "shell/web_context.h"

namespace tunora::shell::gtk {
namespace {

// Where WebKit runs the two helpers from: fixed paths, not looked up in PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

bool switched_off_by_user() {
  const char* value = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return value && std::string_view(value) != "0";
}

// Runs bubblewrap with every namespace a web process gets and nothing inside but bubblewrap's
// own `--version`: a program named by its full path, which the search path (the user's to set,
// and possibly empty) cannot take away.
Result<void> try_namespaces() {
  const char* argv[] = {kBubblewrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                        "--unshare-all", "--die-with-parent", kBubblewrap, "--version", nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran =
      g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                   nullptr, nullptr, nullptr, &err, &status, &error);
  GCharPtr said(err);
  GErrorPtr failed(error);
  if (!ran) return fail(std::string(kBubblewrap) + " cannot be run: " + failed->message);
  if (g_spawn_check_wait_status(status, &error)) return {};
  GErrorPtr exited(error);
  // bubblewrap says what it could not do on its first line ("bwrap: No permissions to ...").
  std::string_view text = said ? std::string_view(said.get()) : std::string_view();
  text = trim_ascii_white_space(text.substr(0, text.find('\n')));
  return fail(text.empty() ? std::string(kBubblewrap) + " " + exited->message : std::string(text));
}

// The web view hands each web process the session bus through xdg-dbus-proxy, which it starts in
// bubblewrap with the folder of the bus's socket bound in: a folder that does not exist stops the
// proxy, and WebKit ends the program. Such a bus cannot be reached from here either: its address
// is dropped, and the program goes on as on a system without a session bus.
void drop_unreachable_session_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return;
  for (const std::string& socket : unix_socket_paths(address)) {
    GCharPtr folder(g_path_get_dirname(socket.c_str()));
    if (!g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
      g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
      return;
    }
  }
}

// WebKit binds the compositor's socket into the sandbox as XDG_RUNTIME_DIR/WAYLAND_DISPLAY, so
// a display named by its full path (which Wayland allows) would leave the web process without
// one. In the runtime folder the file's name serves; elsewhere no name does.
Result<void> name_wayland_display_by_file() {
#ifdef GDK_WINDOWING_WAYLAND
  if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return {};
  const char* display = g_getenv("WAYLAND_DISPLAY");
  if (!display || !g_path_is_absolute(display)) return {};
  GCharPtr folder(g_path_get_dirname(display));
  GCharPtr runtime(g_canonicalize_filename(g_get_user_runtime_dir(), nullptr));
  GCharPtr within(g_canonicalize_filename(folder.get(), nullptr));
  if (std::string_view(within.get()) != runtime.get())
    return fail(std::string("the Wayland display ") + display +
                " is not in the runtime folder " + runtime.get());
  GCharPtr name(g_path_get_basename(display));
  g_setenv("WAYLAND_DISPLAY", name.get(), TRUE);
#endif
  return {};
}

}  // namespace

Result<void> enable_web_sandbox(WebKitWebContext* context) {
  if (switched_off_by_user()) return {};
  drop_unreachable_session_bus();
  if (auto named = name_wayland_display_by_file(); !named)
    return fail("the web content sandbox cannot start: " + named.error());
  if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE))
    return fail(std::string("the web content sandbox cannot start: ") + kDbusProxy +
                " is missing (package xdg-dbus-proxy)");
  if (auto tried = try_namespaces(); !tried)
    return fail("the web content sandbox cannot start: " + tried.error());
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return {};
}

}  // namespace tunora::shell::gtk
