// The Windows application: the main thread's queue, the worker pool, the WebView2 environment the
// windows share, the bridge, the tray icon and the message loop. Everything toolkit-free (the
// bridge, origins, navigation verdicts, the last-window rule, the reload budget) is the shell
// core's. Main thread only except Win32MainThread::post and Win32TaskRunner::spawn.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/bridge.h"
#include "shell/shell.h"
#include "shell/windows/backend.h"
#include "shell/windows/com.h"
#include "shell/windows/handles.h"
#include "shell/windows/start_failure.h"
#include "shell/windows/webview_loader.h"

namespace tunora::shell::win32 {

// Work for the main thread: a queue behind a message-only window, woken by a posted message.
class Win32MainThread final : public MainThread {
 public:
  Result<void> init();           // main thread, before the first post
  void post(std::function<void()> work) override;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void run_queued();

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  UniqueWindow window_;
};

// Tasks on the process's default thread pool.
class Win32TaskRunner final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override;
};

class Win32AppWindow;
class Win32Tray;

class Win32App final : public App {
 public:
  Win32App(AppSpec spec, GeneratedContext context, Loader loader, EnvironmentSettings settings);
  ~Win32App() override;

  // Bridge token, the window class, the main thread's queue and the web view environment.
  // Environment failures are start failures (fail_start).
  Result<void> init();
  Result<void> create_windows();
  [[noreturn]] void run();

  Window* window(std::string_view label) override;
  const Icon& default_icon() const override { return context_.default_icon; }
  Result<void> add_tray_icon(TrayIconSpec spec) override;
  void exit(int code) override;
  void exit_then(int code, std::function<void()> last_step) override;
  TaskRunner& tasks() override { return tasks_; }
  MainThread& main_thread() override { return main_; }

  const GeneratedContext& context() const { return context_; }
  Bridge& bridge() { return *bridge_; }
  const std::string& origin() const { return origin_; }
  std::string start_uri() const { return origin_ + "/"; }
  ICoreWebView2Environment* environment() const { return environment_.get(); }
  // Makes the environment anew (its browser process ended); `done` answers on the main thread.
  void renew_environment(std::function<void(HRESULT)> done);
  void on_window_destroyed(const std::string& label);
  // Tears the windows and the tray down without ending the process (tests; the exit's clean-up).
  void close_all();

  // The fatal line on standard error, the message box, the process ended with 1.
  [[noreturn]] void fail_start(const StartFailure& failure);

 private:
  [[noreturn]] void finish();

  AppSpec spec_;
  GeneratedContext context_;
  Loader loader_;
  EnvironmentSettings settings_;
  std::string origin_;                 // http://SCHEME.localhost, served from the asset table
  Win32MainThread main_;
  Win32TaskRunner tasks_;
  std::optional<Bridge> bridge_;
  ComRef<ICoreWebView2Environment> environment_;
  std::map<std::string, std::unique_ptr<Win32AppWindow>, std::less<>> windows_;
  std::unique_ptr<Win32Tray> tray_;
  int exit_code_ = 0;
  bool in_loop_ = false;
  std::function<void()> last_step_;
};

}  // namespace tunora::shell::win32
