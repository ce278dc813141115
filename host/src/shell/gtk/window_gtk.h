// One top-level window with its web view, the bridge endpoint of its page and the window
// operations the page may call. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/shell.h"

namespace tunora::shell::gtk {

class GtkApp;

class GtkAppWindow final : public Window {
 public:
  GtkAppWindow(GtkApp& app, const WindowConfig& config);
  ~GtkAppWindow() override;
  GtkAppWindow(const GtkAppWindow&) = delete;
  GtkAppWindow& operator=(const GtkAppWindow&) = delete;

  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;

  const std::string& label() const { return config_.label; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  void destroy();

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  void handle_message(const std::string& text, std::shared_ptr<Reply> reply);
  void run_shell_operation(const std::string& name, const Json& args, Reply& reply);
  bool is_app_uri(const char* uri) const;

  GtkApp& app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;      // owned by GTK; destroyed with the window
  WebKitWebView* view_ = nullptr;    // child of window_
  WebKitUserContentManager* content_ = nullptr;
  bool minimized_ = false;
  bool destroyed_ = false;
};

}  // namespace tunora::shell::gtk
