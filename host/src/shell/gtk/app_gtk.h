// The Linux backend of the shell: GTK 3 windows, WebKitGTK 4.1 web views, the app's own asset
// scheme and the event loop. Everything toolkit-free (the bridge, origins, the last-window rule)
// is the shell core's; this file only connects it to GTK. Everything here runs on the main
// thread except GtkMainThread::post and GtkTaskRunner::spawn, which any thread may call.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/gtk/bridge_reply.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/shell.h"

namespace tunora::shell::gtk {

class GtkMainThread final : public MainThread {
 public:
  void post(std::function<void()> work) override;
};

class GtkTaskRunner final : public TaskRunner {
 public:
  GtkTaskRunner();
  ~GtkTaskRunner() override;
  void spawn(std::function<void()> task) override;

 private:
  static constexpr int kMaxWorkers = 16;
  GThreadPool* pool_;   // left to the process's end: running tasks keep their own state
};

class GtkAppWindow;
class TrayIcon;
class MprisPlayer;

class GtkApp final : public App {
 public:
  GtkApp(AppSpec spec, GeneratedContext context);
  ~GtkApp() override;

  Result<void> init();                 // bridge token, web context, scheme, data folders
  Result<void> create_windows();       // every configured window
  [[noreturn]] void run();

  Window* window(std::string_view label) override;
  const Icon& default_icon() const override { return context_.default_icon; }
  Result<void> add_tray_icon(TrayIconSpec spec) override;
  void exit(int code) override;
  void exit_then(int code, std::function<void()> last_step) override;
  TaskRunner& tasks() override { return tasks_; }
  MainThread& main_thread() override { return main_; }
  MediaControls* media_controls() override;

  const GeneratedContext& context() const { return context_; }
  Bridge& bridge() { return *bridge_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  AnswerContext& answer_context() { return answer_context_; }
  // The address the windows load: the development server's, or the scheme's entry.
  std::string start_uri() const;
  void on_window_destroyed(const std::string& label);

 private:
  [[noreturn]] void finish();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);

  AppSpec spec_;
  GeneratedContext context_;
  GtkMainThread main_;
  GtkTaskRunner tasks_;
  std::string scheme_origin_;          // SCHEME://localhost, served from the asset table
  std::optional<Bridge> bridge_;       // made by init()
  GObjectPtr<WebKitWebContext> web_context_;
  AnswerContext answer_context_;        // lives as long as the process: outlives every reply
  std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> windows_;
  std::unique_ptr<TrayIcon> tray_;     // none on a desktop without a tray
  std::unique_ptr<MprisPlayer> media_;   // made by init() when media controls are registered
  int exit_code_ = 0;
  std::function<void()> last_step_;    // runs after the loop and the clean-up, before the exit
};

}  // namespace tunora::shell::gtk
