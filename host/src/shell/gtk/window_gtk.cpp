#include "shell/gtk/window_gtk.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/platform.h"
#include "shell/gtk/app_gtk.h"
#include "shell/gtk/bridge_reply.h"
#include "shell/navigation.h"
#include "shell/origin.h"

extern const char kBridgeScript[];
extern const char kConsoleForwardScript[];

namespace tunora::shell::gtk {
namespace {

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

// The browser starts with the user's environment: without the variables the host set for its
// own web processes.
void open_in_browser(const char* uri) {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const std::string& name : platform::own_environment_names())
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(uri, context.get(), &error);
  GErrorPtr dropped(error);  // nowhere to report it: the link simply does not open
}

#ifdef TUNORA_AUTOMATION
// Test builds copy the page's console to standard output, flushed line by line.
gboolean on_console_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer) {
  GCharPtr text(jsc_value_to_string(value));
  std::printf("CONSOLE %s\n", text.get());
  std::fflush(stdout);
  GObjectPtr<JSCValue> none(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, none.get());
  return TRUE;
}
#endif

}  // namespace

GtkAppWindow::GtkAppWindow(GtkApp& app, const WindowConfig& config) : app_(app), config_(config) {
  content_ = create_content_manager();
  view_ = create_web_view(content_.get());
  window_ = create_window();

  webkit_web_view_load_uri(view_.get(), app.start_uri().c_str());
  gtk_widget_show(GTK_WIDGET(view_.get()));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_.get()));
  if (config.focus) gtk_window_present(window_.get());
}

GObjectPtr<WebKitUserContentManager> GtkAppWindow::create_content_manager() {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  Bridge& bridge = app_.bridge();

  // The bridge: a per-run token and a handler that answers asynchronously. URL patterns carry no
  // port: the script itself checks the full origin before it installs.
  const std::string source = std::string(kBridgeScript) + "(\"" + bridge.token() + "\", \"" +
                             bridge.origin() + "\");";
  const std::string pattern = url_pattern_of(bridge.origin());
  const char* allow[] = {pattern.c_str(), nullptr};
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow,
                                              nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());
  g_signal_connect(content.get(), "script-message-with-reply-received::tunora",
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "tunora",
                                                                          nullptr);

#ifdef TUNORA_AUTOMATION
  UserScriptPtr console(webkit_user_script_new(kConsoleForwardScript,
                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), console.get());
  g_signal_connect(content.get(), "script-message-with-reply-received::tunoraConsole",
                   G_CALLBACK(on_console_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                          "tunoraConsole", nullptr);
#endif
  return content;
}

GObjectPtr<WebKitWebView> GtkAppWindow::create_web_view(WebKitUserContentManager* content) {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_user_agent(settings.get(), config_.user_agent.c_str());
  webkit_settings_set_enable_javascript(settings.get(), config_.scripting);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // The hardware-acceleration policy stays at its default (composited). Composited, every frame
  // the level meter draws makes the view composite the whole window (in software where there is
  // no GPU: the cost grows with the window's area, about 0.6 % of a core per frame a second at
  // 400 x 700). Painted directly it would cost half as much, but a transparent view painted
  // directly piles each repaint over the last where the page is translucent (the accent glow, the
  // card's shadow and corners darken with every frame until the view is resized). Compositing
  // only the damaged areas works for an opaque view only: a transparent one is cleared whole and
  // shows just the damaged part. A policy changed while the view runs is not taken up.
#ifdef TUNORA_AUTOMATION
  constexpr gboolean kAutomation = TRUE;
#else
  constexpr gboolean kAutomation = FALSE;
#endif

  // A desktop player: the page may start and resume playback without a fresh user gesture
  // (a station change resumes the stream; a broken stream reconnects).
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  // A new widget's reference is floating: sinking it makes it ours.
  GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "user-content-manager", content,
      "settings", settings.get(), "website-policies", policies.get(),
      "is-controlled-by-automation", kAutomation, nullptr))));
  if (config_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view.get(), &clear);
  }
  g_signal_connect(view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
  // Before the view's own handlers: the primary button's state, for begin_drag().
  g_signal_connect(view.get(), "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view.get(), "button-release-event", G_CALLBACK(on_button), this);
  // A grab elsewhere (a popup menu, a select list) takes the release away from the view.
  g_signal_connect(view.get(), "grab-broken-event", G_CALLBACK(on_grab_broken), this);
  return view;
}

GObjectPtr<GtkWindow> GtkAppWindow::create_window() {
  // GTK keeps a toplevel alive until it is destroyed; the retained reference is ours.
  GObjectPtr<GtkWindow> window = retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* w = window.get();
  gtk_window_set_title(w, config_.title.c_str());
  gtk_window_set_default_size(w, config_.width, config_.height);
  GdkGeometry hints{};
  hints.min_width = config_.min_width;
  hints.min_height = config_.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(w, config_.resizable);
  gtk_window_set_decorated(w, config_.decorations);
  gtk_window_set_deletable(w, config_.closable);
  gtk_window_set_skip_taskbar_hint(w, config_.skip_taskbar);
  gtk_window_set_keep_above(w, config_.always_on_top);
  gtk_window_set_accept_focus(w, TRUE);
  gtk_window_set_focus_on_map(w, config_.focus);
  if (config_.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);

  if (config_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(w));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(w), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(w), TRUE);
  }

  const Icon& icon = app_.default_icon();
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                                        8, kIconSide, kIconSide, kIconSide * 4,
                                                        nullptr, nullptr));
  gtk_window_set_icon(w, pixbuf.get());

  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view_.get()));
  bars_ = std::make_unique<BarOverlay>(GTK_WIDGET(view_.get()));
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), this);
  return window;
}

GtkAppWindow::~GtkAppWindow() {
  for (gpointer object : {static_cast<gpointer>(window_.get()), static_cast<gpointer>(view_.get()),
                          static_cast<gpointer>(content_.get())})
    if (object) g_signal_handlers_disconnect_by_data(object, this);
  if (!destroyed_ && window_) {
    destroyed_ = true;
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
}

Result<void> GtkAppWindow::show() {
  if (destroyed_) return fail("window not found");
  gtk_widget_show(GTK_WIDGET(window_.get()));
  return {};
}

Result<void> GtkAppWindow::unminimize() {
  if (destroyed_) return fail("window not found");
  gtk_window_deiconify(window_.get());
  return {};
}

Result<void> GtkAppWindow::set_focus() {
  if (destroyed_) return fail("window not found");
  gtk_window_present_with_time(window_.get(), gtk_get_current_event_time());
  return {};
}

Result<void> GtkAppWindow::send_to_page(std::string_view event, const Json& payload) {
  if (destroyed_) return fail("window not found");
  // Only the app's own page hears the host: a view on another address gets nothing.
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (!uri || !is_app_uri(app_.bridge().origin(), uri))
    return fail("the window does not show the application's page");
  const std::string script = page_event_script(event, payload);
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

void GtkAppWindow::iconify() { gtk_window_iconify(window_.get()); }

void GtkAppWindow::close() { gtk_window_close(window_.get()); }

Result<void> GtkAppWindow::begin_drag() {
  // The page asks once the pointer has moved after a press on its drag region, so the request
  // comes after the press, and on a busy page after the release too. The move starts from the
  // press itself (its device, its position: the point pressed stays under the pointer, its time);
  // without a held press there is no move: the window manager would otherwise carry the window
  // with a released pointer until the next click. One press starts at most one move.
  // A press whose release went elsewhere (a popup menu took the pointer and the grab-broken
  // event did not come) is not a held button either: the device itself is asked.
  if (!held_press_) return fail("the primary button is not held");
  const GOwned<GdkEvent, gdk_event_free> press = std::move(held_press_);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  GdkDevice* device = gdk_event_get_device(press.get());
  if (!window || !device) return fail("no pointer device");
  GdkModifierType buttons{};
  gdk_window_get_device_position(window, device, nullptr, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return fail("the primary button is not held");
  const GdkEventButton& button = press->button;
  gdk_window_begin_move_drag_for_device(window, device, static_cast<gint>(button.button),
                                        static_cast<gint>(button.x_root),
                                        static_cast<gint>(button.y_root), button.time);
  return {};
}

void GtkAppWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_.get())) gtk_window_unmaximize(window_.get());
  else gtk_window_maximize(window_.get());
}

std::string GtkAppWindow::title() const {
  const char* title = gtk_window_get_title(window_.get());
  return title ? title : "";
}

Result<void> GtkAppWindow::draw_bars(BarFrame frame) {
  if (destroyed_ || !bars_) return fail("window not found");
  bars_->show(std::move(frame));
  return {};
}

bool GtkAppWindow::is_visible() const {
  return !destroyed_ && gtk_widget_get_visible(GTK_WIDGET(window_.get()));
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->destroyed_ = true;
  window->app_.on_window_destroyed(window->config_.label);
}

gboolean GtkAppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkAppWindow*>(self)->minimized_ =
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean GtkAppWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // A double press arrives as a second plain press followed by its own event: the plain one counts.
  if (event->type == GDK_BUTTON_PRESS)
    window->held_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  else if (event->type == GDK_BUTTON_RELEASE)
    window->held_press_.reset();
  return FALSE;  // the view handles the button as before
}

gboolean GtkAppWindow::on_grab_broken(GtkWidget*, GdkEventGrabBroken*, gpointer self) {
  static_cast<GtkAppWindow*>(self)->held_press_.reset();
  return FALSE;
}

// Gathers the facts of the decision from WebKit and applies the shell core's verdict.
gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  PolicyFacts facts;
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    facts.kind = PolicyKind::Response;
    facts.top_frame_document = webkit_response_policy_decision_is_main_frame_main_resource(response);
    uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  } else {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    facts.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? PolicyKind::NewWindow
                                                                       : PolicyKind::Navigation;
    facts.user_gesture = webkit_navigation_action_is_user_gesture(action);
    facts.link_clicked = webkit_navigation_action_get_navigation_type(action) ==
                         WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  }
  facts.uri = uri ? uri : "";
  const PolicyVerdict verdict = decide_policy(window->app_.bridge().origin(), facts);
  if (!verdict.open_in_browser.empty()) open_in_browser(std::string(verdict.open_in_browser).c_str());
  if (!verdict.ignore) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Some documents reach the top frame without a response to refuse (about:srcdoc): whatever the
// top frame commits that is not the app's own page sends it back to the start page.
void GtkAppWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<GtkAppWindow*>(self);
  window->bars_->show({});   // a new document draws its own
  const char* uri = webkit_web_view_get_uri(view);
  if (top_frame_may_show(window->app_.bridge().origin(), uri ? uri : "")) return;
  webkit_web_view_load_uri(view, window->app_.start_uri().c_str());
}

// A web process that ended (a crash, the memory limit, the session bus gone) leaves the view
// blank: the page is loaded afresh in a new one, as at start-up, while the budget allows.
void GtkAppWindow::on_web_process_terminated(WebKitWebView* view,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->bars_->show({});
  switch (window->reloads_.on_ended(ReloadBudget::Clock::now())) {
    case ReloadBudget::Verdict::Reload:
      webkit_web_view_load_uri(view, window->app_.start_uri().c_str());
      break;
    case ReloadBudget::Verdict::GiveUp:
      std::fprintf(stderr,
                   "the web process of window %s ended %d times within a minute (last: %s); "
                   "its page is not loaded again\n",
                   window->config_.label.c_str(), kReloadsPerMinute + 1,
                   reason == WEBKIT_WEB_PROCESS_CRASHED ? "a crash"
                   : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                      : "ended by the host");
      std::fflush(stderr);
      break;
    case ReloadBudget::Verdict::Done:
      break;
  }
}

gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  auto bridge_reply = std::make_shared<BridgeReply>(window->app_.main_thread(), reply,
                                                    window->app_.answer_context());
  const char* page_uri = window->destroyed_ ? nullptr : webkit_web_view_get_uri(window->view_.get());
  std::optional<std::string> message;
  if (jsc_value_is_string(value)) message = GCharPtr(jsc_value_to_string(value)).get();
  window->app_.bridge().receive(page_uri ? page_uri : "", message, *window, std::move(bridge_reply));
  return TRUE;
}

}  // namespace tunora::shell::gtk
