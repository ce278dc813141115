#include "shell/gtk/sandbox_gtk.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "shell/gtk/gobject_ptr.h"

namespace tunora::shell::gtk {
namespace {

// Where WebKit runs the two helpers from: fixed paths, not looked up in PATH.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

bool switched_off_by_user() {
  const char* value = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return value && std::string_view(value) != "0";
}

// Runs bubblewrap with every namespace a web process gets and nothing inside but `true`.
Result<void> try_namespaces() {
  const char* argv[] = {kBubblewrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
                        "--unshare-all", "--die-with-parent", "true", nullptr};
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

}  // namespace

Result<void> enable_web_sandbox(WebKitWebContext* context) {
  if (switched_off_by_user()) return {};
  if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE))
    return fail(std::string("the web content sandbox cannot start: ") + kDbusProxy +
                " is missing (package xdg-dbus-proxy)");
  if (auto tried = try_namespaces(); !tried)
    return fail("the web content sandbox cannot start: " + tried.error());
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return {};
}

}  // namespace tunora::shell::gtk
