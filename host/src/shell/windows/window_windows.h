// One top-level window with its WebView2 web view: the endpoint of its page's bridge messages and
// the primitives the bridge's window operations use. Main thread only.
//
// The window is a frameless popup without a redirection surface, so that where the transparent
// web view paints nothing the desktop shows through. The web view (a controller in the window)
// is made asynchronously once the window exists; its settings, the bridge script, the asset
// serving and the navigation rules are applied before it navigates to the app's page.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <string>

#include "shell/reload_budget.h"
#include "shell/shell.h"
#include "shell/windows/com.h"
#include "shell/windows/handles.h"

namespace tunora::shell::win32 {

class Win32App;

class Win32AppWindow final : public Window, public WindowPrimitives {
 public:
  static constexpr wchar_t kWindowClass[] = L"TunoraWindow";
  // Registers the window class (once per process).
  static Result<void> register_class(const Icon& icon);

  Win32AppWindow(Win32App& app, const WindowConfig& config);
  ~Win32AppWindow() override;
  Win32AppWindow(const Win32AppWindow&) = delete;
  Win32AppWindow& operator=(const Win32AppWindow&) = delete;

  // Creates the window and starts making its web view. Fails with the system's text.
  Result<void> create();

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
  bool is_minimized() const override;
  std::string title() const override;

  bool is_visible() const;
  HWND hwnd() const { return hwnd_; }
  // Answers call `id` of the page generation `generation` (a page loaded since gets nothing).
  void answer(std::uint64_t generation, std::uint64_t id, const std::string& json);
  // Closes the web view and destroys the window (the exit's clean-up).
  void destroy();

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  void start_web_view();
  HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller);
  HRESULT configure(ICoreWebView2* view);
  void navigate_to_start();
  void resize_web_view();
  void set_hidden(bool hidden);

  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  std::string current_source() const;

  // Page reloads after a browser or renderer process ended: this many within a minute, then none.
  static constexpr int kReloadsPerMinute = 3;

  Win32App& app_;
  WindowConfig config_;
  HWND hwnd_ = nullptr;    // owned by the system until WM_DESTROY; destroy() ends it
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> view_;
  ReloadBudget reloads_{kReloadsPerMinute, std::chrono::minutes(1)};
  // Counts the page's top-level navigations: an answer for an earlier page is dropped, since the
  // numbers of a new page's calls start again at 1.
  std::uint64_t generation_ = 0;
  bool hidden_ = false;
  bool destroyed_ = false;
};

}  // namespace tunora::shell::win32
