// The Linux backend of the shell: GTK 3 window, WebKitGTK 4.1 web view, the app's own asset
// scheme, the script bridge and the event loop. Everything here runs on the main thread except
// GtkMainThread::post and GtkTaskRunner::spawn, which any thread may call.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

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
  GThreadPool* pool_;
};

class GtkAppWindow;
class GtkTray;

class GtkApp final : public App {
 public:
  GtkApp(AppSpec spec, GeneratedContext context);
  ~GtkApp() override;

  Result<void> init();                 // web context, scheme, data folders
  Result<void> create_windows();       // every configured window
  [[noreturn]] void run();

  Window* window(std::string_view label) override;
  const Icon& default_icon() const override { return context_.default_icon; }
  Result<void> add_tray_icon(TrayIconSpec spec) override;
  void exit(int code) override;
  TaskRunner& tasks() override { return tasks_; }
  MainThread& main_thread() override { return main_; }

  const GeneratedContext& context() const { return context_; }
  const AppSpec& spec() const { return spec_; }
  const std::string& origin() const { return origin_; }
  const std::string& bridge_token() const { return token_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  bool has_facility(Facility facility) const;
  void on_window_destroyed(const std::string& label);

 private:
  AppSpec spec_;
  GeneratedContext context_;
  GtkMainThread main_;
  GtkTaskRunner tasks_;
  std::string origin_;
  std::string token_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> windows_;
  std::unique_ptr<GtkTray> tray_;
  int exit_code_ = 0;
};

}  // namespace tunora::shell::gtk
