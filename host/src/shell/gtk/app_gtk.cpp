#include "shell/gtk/app_gtk.h"

#include <cstdio>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"
#include "shell/gtk/backend.h"
#include "shell/gtk/mpris_gtk.h"
#include "shell/gtk/sandbox_gtk.h"
#include "shell/gtk/tray_gtk.h"
#include "shell/gtk/window_gtk.h"
#include "shell/lifecycle.h"
#include "shell/origin.h"
#include "shell/web_context.h"

namespace tunora::shell::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

#ifdef TUNORA_AUTOMATION
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user_data) {
  auto* app = static_cast<GtkApp*>(user_data);
  auto* window = app->window(automation_window(app->context().config));
  return window ? static_cast<GtkAppWindow*>(window)->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app) {
  const AppConfig& config = static_cast<GtkApp*>(app)->context().config;
  GOwned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), config.product_name.c_str());
  const auto [major, minor, micro] = version_numbers(config.version);
  webkit_application_info_set_version(info.get(), major, minor, micro);
  webkit_automation_session_set_application_info(session, info.get());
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
  // Shared threads, at most kMaxWorkers of them: a few slow tasks (each bounded by its own
  // time limit) never hold up the others, and a flood of calls queues instead of starting a
  // thread for each one.
  pool_ = g_thread_pool_new(
      [](gpointer data, gpointer) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
      },
      nullptr, kMaxWorkers, FALSE, nullptr);
}

GtkTaskRunner::~GtkTaskRunner() = default;

void GtkTaskRunner::spawn(std::function<void()> task) {
  g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
}

GtkApp::GtkApp(AppSpec spec, GeneratedContext context)
    : spec_(std::move(spec)),
      context_(std::move(context)),
      scheme_origin_(scheme_origin(context_.config.scheme)) {}

GtkApp::~GtkApp() = default;

std::string GtkApp::start_uri() const {
#ifdef TUNORA_DEV_SERVER
  return context_.config.dev_url;
#else
  return scheme_origin_ + "/";
#endif
}

// Serves the asset table on the app's own scheme. Nothing is read from disk.
void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto answer = answer_scheme_request(app->context_.assets, app->scheme_origin_,
                                      webkit_uri_scheme_request_get_uri(request));
  if (!answer) return finish_with_error(request, answer.error());

  auto* body = new std::string(std::move(answer.value().body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  const gint64 size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), answer.value().content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Result<void> GtkApp::init() {
  auto token = make_bridge_token();
  if (!token) return fail(token.error());
#ifdef TUNORA_DEV_SERVER
  // Development builds show the page from the development server: the bridge serves that origin.
  std::string origin = dev_server_origin(context_.config.dev_url);
#else
  std::string origin = scheme_origin_;
#endif
  bridge_.emplace(*this, BridgeSettings{std::move(origin), std::move(token).value(),
                                        &context_.permissions, spec_.facilities, spec_.dispatcher});
  for (auto& [name, handler] : spec_.operations) bridge_->set_operation(name, handler);

  auto folders = web_view_folders(platform::app_data_dir(context_.config.identifier),
                                  platform::cache_dir(context_.config.identifier));
  if (!folders) return fail(folders.error());
  const std::string base = folders.value().data.string();
  const std::string cache = folders.value().cache.string();
  // The web process paints with the CPU unless the user says otherwise. Painted through GL, every
  // frame the level meter draws goes through the GL driver, which on machines without a working
  // GPU driver is itself software (three times the CPU time of painting directly); the page is
  // simple enough that CPU painting costs little where there is a GPU. Read by the web process
  // when it starts, so set before the first view loads.
  // Set for this process and its web processes only: the programs it starts (the user's browser,
  // a package's opener, the restarted copy) get the environment without them.
  platform::set_own_environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // Where GL itself is software (the same machines), the web process's compositor runs it on its
  // own thread instead of handing each frame to the software rasterizer's worker threads: with a
  // whole-window composite per meter frame, the hand-offs cost more than they gain (about a sixth
  // of what playing costs on a 2-core machine). Ignored by hardware GL drivers; the user's own
  // setting wins.
  platform::set_own_environment("LP_NUM_THREADS", "0");
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = GObjectPtr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The web processes parse whatever the stations and banner hosts send: each runs in its own
  // namespaces. Where that cannot be, the start-up stops here with the reason, before a window.
  if (auto sandboxed = enable_web_sandbox(web_context_.get()); !sandboxed)
    return fail(sandboxed.error());

  const char* scheme = context_.config.scheme.c_str();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme, on_scheme_request, this,
                                         nullptr);
  if (spec_.media_controls) media_ = std::make_unique<MprisPlayer>(*this, *spec_.media_controls);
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

MediaControls* GtkApp::media_controls() { return media_.get(); }

Window* GtkApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> GtkApp::add_tray_icon(TrayIconSpec spec) {
  // A status item where the desktop has a watcher, an X11 tray icon otherwise, or none.
  auto tray = create_tray(*this, std::move(spec));
  if (!tray) return fail(tray.error());
  tray_ = std::move(tray).value();
  return {};
}

void GtkApp::on_window_destroyed(const std::string& label) {
  // The window objects stay until the loop ends; GTK already tore the widgets down.
  std::vector<WindowState> states;
  for (auto& [other, window] : windows_) states.push_back({other, window->is_visible()});
  if (is_last_window(label, states)) exit(0);
}

void GtkApp::exit(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
  else finish();
}

void GtkApp::exit_then(int code, std::function<void()> last_step) {
  last_step_ = std::move(last_step);
  exit(code);
}

// The clean-up of every exit: the media player leaves the bus, the tray icon leaves, output is
// flushed; then the last step.
void GtkApp::finish() {
  media_.reset();
  tray_.reset();
  std::fflush(nullptr);
  if (last_step_) {
    auto step = std::move(last_step_);
    step();
    std::fflush(nullptr);
  }
  platform::end_process(exit_code_);
}

void GtkApp::run() {
  main_.post([this] {
    if (auto created = create_windows(); !created) {
      std::fprintf(stderr, "%s: %s\n", startup_failure_prefix(context_.config).c_str(),
                   created.error().c_str());
      std::fflush(stderr);
      platform::end_process(1);
    }
    if (spec_.setup) {
      if (auto setup = spec_.setup(*this); !setup) {
        std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
        std::fflush(stderr);
        platform::end_process(1);
      }
    }
  });
  gtk_main();
  finish();
}

Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context) {
  if (!gtk_init_check(nullptr, nullptr))
    return fail("cannot open the display (is DISPLAY set?)");
  auto app = std::make_unique<GtkApp>(std::move(spec), std::move(context));
  if (auto ok = app->init(); !ok) return fail(ok.error());
  return std::unique_ptr<App>(std::move(app));
}

void run_event_loop(std::unique_ptr<App> app) {
  static_cast<GtkApp*>(app.release())->run();
}

}  // namespace tunora::shell::gtk
