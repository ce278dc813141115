#include "shell/gtk/app_gtk.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/platform.h"
#include "shell/gtk/tray_gtk.h"
#include "shell/gtk/window_gtk.h"

namespace tunora::shell::gtk {
namespace {

constexpr const char* kScheme = "tunora";
constexpr const char* kOrigin = "tunora://localhost";


// Serves the asset table on tunora://localhost/. Nothing is read from disk.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* app = static_cast<GtkApp*>(user_data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view prefix = kOrigin;
  std::string path;
  if (uri.substr(0, prefix.size()) == prefix &&
      (uri.size() == prefix.size() || uri[prefix.size()] == '/' || uri[prefix.size()] == '?' ||
       uri[prefix.size()] == '#')) {
    std::string_view rest = uri.substr(prefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    path = std::string(rest);
  } else {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown origin");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  auto answer = serve_asset(app->context().assets, path);
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(answer.value().body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  const gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, answer.value().content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

#ifdef TUNORA_AUTOMATION
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user_data) {
  auto* app = static_cast<GtkApp*>(user_data);
  auto* window = app->window("main");
  return window ? static_cast<GtkAppWindow*>(window)->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tunora");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}
#endif

}  // namespace

void GtkMainThread::post(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkTaskRunner::GtkTaskRunner() {
  // Unlimited, shared threads: a slow task never holds up another one.
  pool_ = g_thread_pool_new(
      [](gpointer data, gpointer) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
      },
      nullptr, -1, FALSE, nullptr);
}

GtkTaskRunner::~GtkTaskRunner() {
  // Tasks still running keep their own state alive; the pool is left to the process's end.
}

void GtkTaskRunner::spawn(std::function<void()> task) {
  g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
}

GtkApp::GtkApp(AppSpec spec, GeneratedContext context)
    : spec_(std::move(spec)), context_(std::move(context)), origin_(kOrigin) {
#ifdef TUNORA_DEV_SERVER
  // Development builds show the page from the development server: the bridge serves that origin.
  origin_ = context_.config.dev_url;
  if (!origin_.empty() && origin_.back() == '/') origin_.pop_back();
#endif
}

GtkApp::~GtkApp() = default;

bool GtkApp::has_facility(Facility facility) const {
  for (auto f : spec_.facilities)
    if (f == facility) return true;
  return false;
}

Result<void> GtkApp::init() {
  if (sodium_init() < 0) return fail("the random generator could not be initialised");
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  token_ = hex;

  // The page's storage lives in the application data folder, so it survives restarts.
  auto data_dir = platform::app_data_dir(context_.config.identifier);
  if (!data_dir) return fail(data_dir.error());
  const std::string base = (data_dir.value() / "webview").string();
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  const std::string cache = (cache_home && *cache_home == '/')
                                ? std::string(cache_home) + "/" + context_.config.identifier
                                : (data_dir.value() / "webview-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data));
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, on_scheme_request, this,
                                         nullptr);
#ifdef TUNORA_AUTOMATION
  webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
  g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started),
                   this);
#endif
  return {};
}

Result<void> GtkApp::create_windows() {
  for (const auto& config : context_.config.windows)
    windows_.emplace(config.label, std::make_unique<GtkAppWindow>(*this, config));
  return {};
}

Window* GtkApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> GtkApp::add_tray_icon(TrayIconSpec spec) {
  auto tray = GtkTray::create(*this, std::move(spec));
  if (!tray) return fail(tray.error());
  tray_ = std::move(tray).value();
  return {};
}

void GtkApp::on_window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) {
    // The window object stays until the loop ends; GTK already tore the widgets down.
    bool any_left = false;
    for (auto& [other, window] : windows_)
      if (other != label && window->gtk_window() && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window())))
        any_left = true;
    if (!any_left) exit(0);
  }
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
  else {
    std::fflush(nullptr);
    _exit(code);
  }
}

void GtkApp::run() {
  main_.post([this] {
    if (auto created = create_windows(); !created) {
      std::fprintf(stderr, "error while running tunora application: %s\n", created.error().c_str());
      std::fflush(stderr);
      _exit(1);
    }
    if (spec_.setup) {
      if (auto setup = spec_.setup(*this); !setup) {
        std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
        std::fflush(stderr);
        _exit(1);
      }
    }
  });
  gtk_main();
  tray_.reset();
  std::fflush(nullptr);
  _exit(exit_code_);
}

Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context) {
  if (!gtk_init_check(nullptr, nullptr))
    return fail("cannot open the display (is DISPLAY set?)");
  auto app = std::make_unique<GtkApp>(std::move(spec), std::move(context));
  if (auto ok = app->init(); !ok) return fail(ok.error());
  return std::unique_ptr<App>(std::move(app));
}

[[noreturn]] void run_event_loop(std::unique_ptr<App> app) {
  static_cast<GtkApp*>(app.release())->run();
}

}  // namespace tunora::shell::gtk

namespace tunora::shell {

Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context) {
  return gtk::build_app(std::move(spec), std::move(context));
}

void run_event_loop(std::unique_ptr<App> app) {
  gtk::run_event_loop(std::move(app));
}

}  // namespace tunora::shell
