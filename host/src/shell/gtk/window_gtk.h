// One top-level window with its web view, the endpoint of its page's bridge messages and the
// primitives the bridge's window operations use. Main thread only.
//
// Built in three steps: the content manager (the injected bridge script and the message
// handler), the web view (settings, policies, navigation rules, the committed address and the
// web process watched), then the window around it. The host draws the bars the page hands over
// (the level meter's frames) over the view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/bar_overlay_gtk.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/reload_budget.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

class GtkApp;

class GtkAppWindow final : public Window, public WindowPrimitives {
 public:
  GtkAppWindow(GtkApp& app, const WindowConfig& config);
  ~GtkAppWindow() override;
  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  // Window
  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> send_to_page(std::string_view event, const Json& payload) override;

  // WindowPrimitives
  const std::string& label() const override { return config_.label; }
  void iconify() override;
  void close() override;
  Result<void> begin_drag() override;
  void toggle_maximize() override;
  bool is_minimized() const override { return minimized_; }
  std::string title() const override;
  Result<void> draw_bars(BarFrame frame) override;

  bool is_visible() const;
  WebKitWebView* web_view() const { return destroyed_ ? nullptr : view_.get(); }

 private:
  GObjectPtr<WebKitUserContentManager> create_content_manager();
  GObjectPtr<WebKitWebView> create_web_view(WebKitUserContentManager* content);
  GObjectPtr<GtkWindow> create_window();

  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_grab_broken(GtkWidget* widget, GdkEventGrabBroken* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);

  // Page reloads after the web process ended: this many within a minute, then none.
  static constexpr int kReloadsPerMinute = 3;

  GtkApp& app_;
  WindowConfig config_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;   // our reference; the window holds the view as its child
  GObjectPtr<GtkWindow> window_;     // our reference beside GTK's own for a toplevel
  std::unique_ptr<BarOverlay> bars_; // drawn over the view
  // The web view's primary-button press while the button is held and no move has used it yet:
  // a move of the window starts from it (its device, position and time). A broken grab forgets it.
  GOwned<GdkEvent, gdk_event_free> held_press_;
  ReloadBudget reloads_{kReloadsPerMinute, std::chrono::minutes(1)};
  bool minimized_ = false;
  bool destroyed_ = false;
};

}  // namespace tunora::shell::gtk
