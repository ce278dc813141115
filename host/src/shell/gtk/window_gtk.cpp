#include "shell/gtk/window_gtk.h"

#include <cstdio>
#include <unistd.h>

#include "shell/gtk/app_gtk.h"
#include "shell/gtk/bridge_reply.h"

extern const char kBridgeScript[];
extern const char kConsoleForwardScript[];

namespace tunora::shell::gtk {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_web_address(std::string_view uri) {
  auto lower = std::string(uri.substr(0, 8));
  for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  return starts_with(lower, "http://") || starts_with(lower, "https://");
}

void open_in_browser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    g_clear_error(&error);
  }
}

}  // namespace

GtkAppWindow::GtkAppWindow(GtkApp& app, const WindowConfig& config) : app_(app), config_(config) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, config.focus);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }

  const Icon& icon = app.default_icon();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               kIconSide, kIconSide, kIconSide * 4, nullptr,
                                               nullptr);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);

  // The bridge: a per-run token and a handler that answers asynchronously.
  content_ = webkit_user_content_manager_new();
  const std::string source = std::string(kBridgeScript) + "(\"" + app.bridge_token() + "\", \"" +
                             app.origin() + "\");";
  // URL patterns carry no port: the script itself checks the full origin before it installs.
  std::string pattern = app.origin();
  if (auto colon = pattern.rfind(':'); colon != std::string::npos && colon > pattern.find("://") + 2)
    pattern.erase(colon);
  pattern += "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  g_signal_connect(content_, "script-message-with-reply-received::tunora", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tunora",
                                                                          nullptr);

#ifdef TUNORA_AUTOMATION
  // Test builds copy the page's console to standard output, flushed line by line.
  WebKitUserScript* console_script = webkit_user_script_new(
      kConsoleForwardScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, console_script);
  webkit_user_script_unref(console_script);
  g_signal_connect(content_, "script-message-with-reply-received::tunoraConsole",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     char* text = jsc_value_to_string(value);
                     std::printf("CONSOLE %s\n", text);
                     std::fflush(stdout);
                     g_free(text);
                     JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
                     webkit_script_message_reply_return_value(reply, none);
                     g_object_unref(none);
                     return TRUE;
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tunoraConsole",
                                                                          nullptr);
#endif

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, config.user_agent.c_str());
  webkit_settings_set_enable_javascript(settings, config.scripting);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The hardware-acceleration policy stays at its default (composited). Composited, a moving
  // level meter makes the view composite the whole window on every frame (in software where there
  // is no GPU, about half a core); painted directly it would cost far less, but a transparent view
  // painted directly piles each repaint over the last where the page is translucent (the accent
  // glow, the card's shadow and corners, the panel overlays darken with every frame), and
  // compositing only the damaged areas drops what did not change. Neither looks right here.
#ifdef TUNORA_AUTOMATION
  constexpr gboolean kAutomation = TRUE;
#else
  constexpr gboolean kAutomation = FALSE;
#endif

  // A desktop player: the page may start and resume playback without a fresh user gesture
  // (a station change resumes the stream; a broken stream reconnects).
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", content_, "settings", settings,
                                       "website-policies", policies,
                                       "is-controlled-by-automation", kAutomation, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

#ifdef TUNORA_DEV_SERVER
  webkit_web_view_load_uri(view_, app.context().config.dev_url.c_str());
#else
  webkit_web_view_load_uri(view_, (app.origin() + "/").c_str());
#endif
  gtk_widget_show(GTK_WIDGET(view_));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
  if (config.focus) gtk_window_present(window_);
}

GtkAppWindow::~GtkAppWindow() {
  destroy();
  if (content_) g_object_unref(content_);
}

void GtkAppWindow::destroy() {
  if (!destroyed_ && window_) {
    destroyed_ = true;
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

Result<void> GtkAppWindow::show() {
  if (destroyed_) return fail("window not found");
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result<void> GtkAppWindow::unminimize() {
  if (destroyed_) return fail("window not found");
  gtk_window_deiconify(window_);
  return {};
}

Result<void> GtkAppWindow::set_focus() {
  if (destroyed_) return fail("window not found");
  gtk_window_present_with_time(window_, gtk_get_current_event_time());
  return {};
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->destroyed_ = true;
  window->view_ = nullptr;
  window->app_.on_window_destroyed(window->config_.label);
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkAppWindow*>(self)->minimized_ =
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

bool GtkAppWindow::is_app_uri(const char* uri) const {
  if (!uri) return false;
  std::string_view text(uri);
  return text == app_.origin() || starts_with(text, app_.origin() + "/");
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links that ask for a new window open in the user's browser; other schemes are ignored.
    if (uri && is_web_address(uri)) open_in_browser(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Frames of the page may hold local documents (about:, data:, blob:); they get no bridge.
  if (window->is_app_uri(uri) || (uri && (starts_with(uri, "about:") || starts_with(uri, "data:") ||
                                          starts_with(uri, "blob:"))))
    return FALSE;
  // The app window never leaves its own origin. A followed link goes to the browser instead.
  if (uri && is_web_address(uri) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    open_in_browser(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  auto bridge_reply = std::make_shared<BridgeReply>(window->app_.main_thread(), reply,
                                                    jsc_value_get_context(value));
  // Only the app's own page may use the bridge: the view must show the app's origin and the
  // message must carry this run's token (checked in handle_message).
  if (!window->view_ || !window->is_app_uri(webkit_web_view_get_uri(window->view_))) {
    bridge_reply->reject("bridge calls are accepted only from the application's own page");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    bridge_reply->reject("malformed bridge message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  window->handle_message(text, bridge_reply);
  g_free(text);
  return TRUE;
}

void GtkAppWindow::handle_message(const std::string& text, std::shared_ptr<Reply> reply) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message["token"].is_string() ||
      message["token"].get<std::string>() != app_.bridge_token() || !message["name"].is_string()) {
    reply->reject("bridge calls are accepted only from the application's own page");
    return;
  }
  const std::string name = message["name"].get<std::string>();
  Json args = message.contains("args") ? message["args"] : Json::object();
  if (args.is_null()) args = Json::object();

  if (name.find('.') != std::string::npos) {
    run_shell_operation(name, args, *reply);
    return;
  }
  if (!args.is_object()) {
    reply->reject("invalid args for command " + name + ": expected a JSON object");
    return;
  }
  Invocation invocation{name, std::move(args), config_.label, reply};
  const auto& dispatcher = app_.spec().dispatcher;
  if (!dispatcher || !dispatcher(app_, invocation))
    reply->reject("command " + name + " not found");
}

void GtkAppWindow::run_shell_operation(const std::string& name, const Json& args, Reply& reply) {
  if (!app_.context().permissions.allows(name)) {
    reply.reject(name + " not allowed: the permission set of window " + config_.label +
                 " does not permit it");
    return;
  }
  const std::string facility = name.substr(0, name.find('.'));
  const bool enabled = (facility == "window" && app_.has_facility(Facility::Window)) ||
                       (facility == "process" && app_.has_facility(Facility::Process)) ||
                       (facility == "updater" && app_.has_facility(Facility::Updater));
  if (!enabled) {
    reply.reject(name + " not available: its facility is not enabled");
    return;
  }

  if (name == "window.minimize") {
    gtk_window_iconify(window_);
  } else if (name == "window.close") {
    reply.resolve(nullptr);
    gtk_window_close(window_);
    return;
  } else if (name == "window.startDragging") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) {
      reply.reject("window.startDragging failed: no pointer device");
      return;
    }
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
  } else if (name == "window.toggleMaximize") {
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
  } else if (name == "window.isMinimized") {
    reply.resolve(minimized_);
    return;
  } else if (name == "window.title") {
    reply.resolve(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
    return;
  } else if (name == "process.exit") {
    const int code = args.is_object() && args.value("code", Json()).is_number_integer()
                         ? args["code"].get<int>() : 0;
    reply.resolve(nullptr);
    app_.exit(code);
    return;
  } else if (name == "process.restart") {
    reply.resolve(nullptr);
    std::fflush(nullptr);
    execl("/proc/self/exe", "tunora", static_cast<char*>(nullptr));
    app_.exit(0);
    return;
  } else {
    reply.reject(name + " is not supported by this shell");
    return;
  }
  reply.resolve(nullptr);
}

}  // namespace tunora::shell::gtk
