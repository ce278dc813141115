/*
 * Runs one application window and the WebView2 view inside it. create() makes the native window
 * and asks for a controller; the rest follows in callbacks: on_controller stores the view,
 * configure() registers the handlers and the bridge script, and only then is the start page
 * loaded. Page messages go to the bridge, whose replies return through the main thread to
 * answer(). The destroyed_ flag stops callbacks that arrive after the window is gone, and
 * generation_ ties each reply to the page that asked for it.
 */
#include "shell/windows/window_windows.h"

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "shell/bridge_message.h"
#include "shell/navigation.h"
#include "shell/origin.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/tray_windows.h"

// JavaScript source that configure() follows with an argument list, so it has to be an expression
// that evaluates to a function taking the token and the origin.
extern const char kBridgeScript[];

namespace tunora::shell::win32 {
namespace {

using platform::win::narrow;
using platform::win::widen;

template <typename Interface, typename... Args>
using HandlerOf = Handler<Interface, Args...>;

// The reply channel of one bridge call: any thread may settle it; the answer is posted to the
// page on the main thread as {"id": N, "ok"/"err": ...}.
class BridgeReply final : public Reply {
 public:
  // The generation is the one current when the call came in. It is compared again on delivery, by
  // which time the page may have changed.
  BridgeReply(MainThread& main, Win32AppWindow& window, std::uint64_t generation, std::uint64_t id)
      : main_(main), window_(window), generation_(generation), id_(id) {}
  ~BridgeReply() override {
    // If the last owner lets go without settling, the page still gets an error instead of waiting
    // for ever. The check only saves building the message; settle() makes the real decision.
    if (!settled_.load()) settle("err", Json("the command ended without an answer"));
  }
  void resolve(Json value) override { settle("ok", std::move(value)); }
  void reject(std::string message) override { settle("err", Json(std::move(message))); }

 private:
  // Everything the posted closure needs is copied or moved into it, because this object may be
  // destroyed before the main thread runs it.
  void settle(const char* kind, Json value) {
    // The atomic exchange lets exactly one caller through, so when two threads resolve and reject
    // together the first wins and the other does nothing.
    if (settled_.exchange(true)) return;
    // Each pair starts with a string, so the library builds an object, for example
    // {"id":7,"ok":true}. Invalid UTF-8 is replaced because dump() would otherwise throw, and this
    // can run from the destructor.
    std::string text = Json{{"id", id_}, {kind, std::move(value)}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
    // Windows live until the process ends, so the window is still there on the main thread.
    main_.post([&window = window_, generation = generation_, id = id_, text = std::move(text)] {
      window.answer(generation, id, text);
    });
  }

  MainThread& main_;
  Win32AppWindow& window_;
  std::uint64_t generation_;
  std::uint64_t id_;
  std::atomic<bool> settled_{false};
};

// Turns sizes at 96 DPI into pixels, rounded to the nearest: 800 at 144 DPI gives 800 * 144 / 96 =
// 1200.
int scaled(int dips, UINT dpi) { return MulDiv(dips, static_cast<int>(dpi), 96); }

// Without a window the system's DPI is used. A zero, which GetDpiForWindow returns for an invalid
// handle, becomes 96, so sizes stay unscaled rather than collapsing to nothing.
UINT dpi_of(HWND hwnd) {
  const UINT dpi = hwnd ? GetDpiForWindow(hwnd) : GetDpiForSystem();
  return dpi ? dpi : 96;
}

// The primary mouse button, as the user configured it.
int primary_button_key() { return GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON; }

}  // namespace

// Has to succeed before create(), which names this class. Every window of the class shares
// window_proc and is told apart by the pointer stored in its user data.
Result<void> Win32AppWindow::register_class(const Icon& icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  // The executable's icon group; the context's pixels where the executable has none.
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(32512));
  if (!wc.hIcon) {
    std::vector<unsigned char> pixels(icon.rgba.begin(), icon.rgba.end());
    // release() gives up ownership of the icon, since the window class goes on using the handle.
    // If the conversion fails, the class is registered without an icon.
    if (auto made = icon_from_rgba(pixels, static_cast<int>(kIconSide))) wc.hIcon = made.value().release();
  }
  // A class that is already registered counts as success, so a repeated call does no harm.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail(platform::os_error_text(static_cast<int>(GetLastError())));
  return {};
}

Win32AppWindow::Win32AppWindow(Win32App& app, const WindowConfig& config) : app_(app), config_(config) {}

// For a window still open this sends WM_DESTROY, which calls back into app_, so the application
// object has to be usable at that point.
Win32AppWindow::~Win32AppWindow() { destroy(); }

Result<void> Win32AppWindow::create() {
  // Made as an overlapped window so that the system chooses its place, then made frameless.
  const UINT dpi = dpi_of(nullptr);
  DWORD ex_style = WS_EX_APPWINDOW;
  if (config_.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
  // WS_EX_APPWINDOW forces a taskbar button, so it is removed before the tool window style, which
  // has none, is added.
  if (config_.skip_taskbar) ex_style = (ex_style & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW;
  if (config_.always_on_top) ex_style |= WS_EX_TOPMOST;
  // The last argument, this, comes back in WM_NCCREATE, where window_proc ties the handle to the
  // object. Messages are therefore handled before this call returns.
  hwnd_ = CreateWindowExW(ex_style, kWindowClass, widen(config_.title).c_str(), WS_OVERLAPPED,
                          CW_USEDEFAULT, CW_USEDEFAULT, scaled(config_.width, dpi),
                          scaled(config_.height, dpi), nullptr, nullptr, GetModuleHandleW(nullptr),
                          this);
  if (!hwnd_) return fail(platform::os_error_text(static_cast<int>(GetLastError())));
  LONG_PTR style = WS_POPUP | WS_CLIPCHILDREN;
  if (config_.minimizable) style |= WS_MINIMIZEBOX | WS_SYSMENU;
  if (config_.maximizable) style |= WS_MAXIMIZEBOX;
  // Assigns rather than adds: a decorated window gets the full overlapped style in place of the
  // bits collected above.
  if (config_.decorations) style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  RECT at{};
  GetWindowRect(hwnd_, &at);
  // The system may have placed the window on a monitor whose DPI differs from the system's, so the
  // size is worked out again: 800 is 800 pixels at 96 DPI but 1000 at 120.
  const UINT window_dpi = dpi_of(hwnd_);
  int x = at.left, y = at.top;
  const int width = scaled(config_.width, window_dpi), height = scaled(config_.height, window_dpi);
  if (config_.center) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    // Centred in the work area, which leaves out the taskbar. With a work area from 0 to 1920 and
    // a width of 800, x is 0 + (1920 - 800) / 2 = 560.
    x = monitor.rcWork.left + (monitor.rcWork.right - monitor.rcWork.left - width) / 2;
    y = monitor.rcWork.top + (monitor.rcWork.bottom - monitor.rcWork.top - height) / 2;
  }
  // SWP_FRAMECHANGED makes the system recalculate the frame; without it the style set above would
  // not fully take effect.
  SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
  if (config_.visible) ShowWindow(hwnd_, config_.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (config_.focus) SetForegroundWindow(hwnd_);
  // Comes last because the controller needs the window as its parent. create() returns success
  // before the view exists; later failures go to app_.fail_start.
  start_web_view();
  return {};
}

// Also called from on_process_failed to build a new view in the same window. Without an
// environment it does nothing. The handler holds a bare this, so the object must outlive a pending
// creation, even when its window has closed.
void Win32AppWindow::start_web_view() {
  ICoreWebView2Environment* environment = app_.environment();
  if (!environment) return;
  auto completed = HandlerOf<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                             ICoreWebView2Controller*>::make(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT hr, ICoreWebView2Controller* controller) { return on_controller(hr, controller); });
  const HRESULT hr = environment->CreateCoreWebView2Controller(hwnd_, completed.get());
  if (FAILED(hr)) app_.fail_start(web_view_failure(hr));
}

HRESULT Win32AppWindow::on_controller(HRESULT hr, ICoreWebView2Controller* controller) {
  // The window may have been closed while the controller was being made; there is then nothing
  // left to attach it to.
  if (destroyed_) return S_OK;
  if (SUCCEEDED(hr) && !controller) hr = E_POINTER;
  if (FAILED(hr)) app_.fail_start(web_view_failure(hr));
  // The pointer is only lent for the length of the callback, so a reference of our own is taken.
  controller_ = ComRef<ICoreWebView2Controller>::retain(controller);
  hr = controller_->get_CoreWebView2(view_.put());
  if (SUCCEEDED(hr) && !view_) hr = E_POINTER;
  // The view is in place before its configuration: some of its answers may come at once.
  if (SUCCEEDED(hr)) hr = configure(view_.get());
  if (FAILED(hr)) app_.fail_start(web_view_failure(hr));
  // Size messages that came before the controller existed were ignored by resize_web_view, so the
  // bounds are set now.
  resize_web_view();
  // A window minimized in the meantime had no controller to tell, so the visibility is taken from
  // its present state.
  controller_->put_IsVisible(IsIconic(hwnd_) ? FALSE : TRUE);
  return S_OK;
}

// Settings, the bridge script, the asset serving and the rules; then the page is loaded once the
// bridge script is in place for every document.
HRESULT Win32AppWindow::configure(ICoreWebView2* view) {
  ComRef<ICoreWebView2Settings> settings;
  HRESULT hr = view->get_Settings(settings.put());
  if (FAILED(hr)) return hr;
  settings->put_IsScriptEnabled(config_.scripting ? TRUE : FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_IsZoomControlEnabled(config_.zoom_hotkeys ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
#ifndef TUNORA_AUTOMATION
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  // Newer settings live on later interfaces. A runtime that lacks one yields an empty reference,
  // and the setting is skipped.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
#endif
  if (auto agent = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
    hr = agent->put_UserAgent(widen(config_.user_agent).c_str());
    if (FAILED(hr)) return hr;
  }
  if (config_.transparent) {
    // The first component is alpha, so all zeros means fully transparent and lets whatever lies
    // behind the page show through.
    if (auto colours = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
      colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }

  // Each registration overwrites the same token. That is enough because no handler is removed
  // individually.
  EventRegistrationToken token{};
  const std::wstring filter = widen(url_pattern_of(app_.origin()));
  // WebResourceRequested is raised only for addresses matching a filter, so without this line
  // on_resource_request would never be called.
  hr = view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) return hr;
  hr = view->add_WebResourceRequested(
      HandlerOf<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>::make(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_resource_request(args);
          }).get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view->add_WebMessageReceived(
      HandlerOf<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>::make(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_web_message(args);
          }).get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view->add_NavigationStarting(
      HandlerOf<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>::make(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args);
          }).get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view->add_NewWindowRequested(
      HandlerOf<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>::make(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window(args);
          }).get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view->add_ProcessFailed(
      HandlerOf<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                ICoreWebView2ProcessFailedEventArgs*>::make(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(args);
          }).get(),
      &token);
  if (FAILED(hr)) return hr;

  // The bridge: a per-run token, the origin checked again by the script itself.
  const std::string source = std::string(kBridgeScript) + "(" + Json(app_.bridge().token()).dump() +
                             ", " + Json(app_.origin()).dump() + ");";
  // The returned code only says whether the request was accepted. The page is loaded from the
  // completion handler, because a document created earlier would run without the bridge.
  return view->AddScriptToExecuteOnDocumentCreated(
      widen(source).c_str(),
      HandlerOf<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [this](HRESULT added, LPCWSTR) {
            if (destroyed_) return S_OK;
            if (FAILED(added)) app_.fail_start(web_view_failure(added));
            navigate_to_start();
            return S_OK;
          }).get());
}

// Serves both the first load and the reload after a renderer has ended.
void Win32AppWindow::navigate_to_start() {
  if (view_) view_->Navigate(widen(app_.start_uri()).c_str());
}

// Size messages can arrive while the window is being created, before there is a controller, and
// are then ignored.
void Win32AppWindow::resize_web_view() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

// A window out of sight (minimized) lets the web view stop drawing and keep less memory; both
// come back when the window does.
void Win32AppWindow::set_hidden(bool hidden) {
  // Minimizing and showing can both report the same state, so repeats are dropped. The new state
  // is recorded even when there is no controller yet.
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (controller_) controller_->put_IsVisible(hidden ? FALSE : TRUE);
  if (auto memory = view_.query<ICoreWebView2_19>(IID_ICoreWebView2_19))
    memory->put_MemoryUsageTargetLevel(hidden ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                              : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
}

// Gives an empty string when there is no view or the address cannot be read, and send_to_page then
// checks that empty address like any other.
std::string Win32AppWindow::current_source() const {
  if (!view_) return {};
  LPWSTR source = nullptr;
  if (FAILED(view_->get_Source(&source))) return {};
  return take_co_text(source);
}

HRESULT Win32AppWindow::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The sender's address, as the web view reports it, decides before anything else is read.
  LPWSTR source_text = nullptr;
  const std::string source = SUCCEEDED(args->get_Source(&source_text)) ? take_co_text(source_text) : "";
  LPWSTR text = nullptr;
  std::optional<std::string> posted;
  // The call fails when the page posted something other than a string; posted then stays empty and
  // the message is dropped below.
  if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text) posted = take_co_text(text);
  // Without a call number there is nobody to answer: the message is dropped.
  const auto numbered = posted ? split_numbered_message(*posted) : std::nullopt;
  if (!numbered) return S_OK;
  // The reply is shared because the command may finish much later or on another thread. If nobody
  // keeps it, its destructor sends the error answer.
  auto reply = std::make_shared<BridgeReply>(app_.main_thread(), *this, generation_, numbered->id);
  app_.bridge().receive(source, std::string(numbered->message), *this, std::move(reply));
  return S_OK;
}

// Drops answers to a page that has been replaced: a call received in generation 4 is not delivered
// once an allowed navigation has made it 5. The id is unused here because the JSON already
// contains it.
void Win32AppWindow::answer(std::uint64_t generation, std::uint64_t id, const std::string& json) {
  (void)id;
  if (destroyed_ || !view_ || generation != generation_) return;
  view_->PostWebMessageAsJson(widen(json).c_str());
}

HRESULT Win32AppWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri_text = nullptr;
  const std::string uri = SUCCEEDED(args->get_Uri(&uri_text)) ? take_co_text(uri_text) : "";
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  // The top frame's navigations: the app's own page and nothing else; a link the user followed
  // to a web address opens in the user's browser.
  PolicyFacts facts;
  facts.kind = PolicyKind::Navigation;
  facts.uri = uri;
  // The event offers a single flag for user action, so it fills both the gesture and the link
  // fact.
  facts.user_gesture = user != FALSE;
  facts.link_clicked = user != FALSE;
  const PolicyVerdict verdict = decide_policy(app_.origin(), facts);
  if (!verdict.open_in_browser.empty())
    (void)platform::open_with_default_handler(std::string(verdict.open_in_browser));
  // Either check can cancel: the policy's verdict, or the rule on what the top frame may show. An
  // address opened in the browser above still passes through here.
  if (verdict.ignore || !top_frame_may_show(app_.origin(), uri)) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // Counted only for navigations that go ahead. A cancelled one leaves the current page in place,
  // so its pending replies must stay valid.
  ++generation_;
  return S_OK;
}

// Uses the same policy as navigation but with the NewWindow kind, so the only visible result can
// be a page opened in the user's browser.
HRESULT Win32AppWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri_text = nullptr;
  const std::string uri = SUCCEEDED(args->get_Uri(&uri_text)) ? take_co_text(uri_text) : "";
  BOOL user = FALSE;
  args->get_IsUserInitiated(&user);
  PolicyFacts facts;
  facts.kind = PolicyKind::NewWindow;
  facts.uri = uri;
  facts.user_gesture = user != FALSE;
  const PolicyVerdict verdict = decide_policy(app_.origin(), facts);
  // No window of the web view's own, ever.
  args->put_Handled(TRUE);
  if (!verdict.open_in_browser.empty())
    (void)platform::open_with_default_handler(std::string(verdict.open_in_browser));
  return S_OK;
}

// Serves the asset table on the app's origin from memory, with the shell core's rules. Nothing
// is read from disk.
HRESULT Win32AppWindow::on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  // Returning without a response leaves the request to the web view's normal handling.
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri_text = nullptr;
  const std::string uri = SUCCEEDED(request->get_Uri(&uri_text)) ? take_co_text(uri_text) : "";
  auto answer = answer_scheme_request(app_.context().assets, app_.origin(), uri);
  const int status = answer ? 200 : 404;
  // On failure the error text becomes the body of the 404, sent as plain text.
  const std::string body = answer ? answer.value().body : answer.error();
  const std::wstring headers =
      L"Content-Type: " + widen(answer ? answer.value().content_type : "text/plain; charset=utf-8");
  // SHCreateMemStream copies the bytes, so the stream stays valid after body goes out of scope.
  ComRef<IStream> stream;
  *stream.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                    static_cast<UINT>(body.size()));
  if (!stream) return E_OUTOFMEMORY;
  ComRef<ICoreWebView2WebResourceResponse> response;
  // Responses are made by the environment, not the view, and are attached to the request
  // afterwards through the event arguments.
  const HRESULT hr = app_.environment()->CreateWebResourceResponse(
      stream.get(), status, answer ? L"OK" : L"Not Found", headers.c_str(), response.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(response.get());
}

// A renderer that ended is replaced by navigating again; a browser process that ended takes the
// environment and this web view with it, so both are made anew. Either way within the budget.
HRESULT Win32AppWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  const bool renderer = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  // Other kinds, such as a failed GPU process, return here and use up none of the reload budget.
  if (!browser && !renderer) return S_OK;
  switch (reloads_.on_ended(ReloadBudget::Clock::now())) {
    case ReloadBudget::Verdict::Reload:
      // The controller and view survive the loss of a renderer, so navigating is enough to get a
      // new one.
      if (renderer) {
        navigate_to_start();
        break;
      }
      // Not from inside the dying view's own event.
      app_.main_thread().post([this] {
        // The closure runs later from the main thread's queue, and the window may have been closed
        // by then.
        if (destroyed_) return;
        // The old controller and view are let go before a new environment is asked for, so nothing
        // here still refers to the ended browser process.
        if (controller_) controller_->Close();
        controller_.reset();
        view_.reset();
        app_.renew_environment([this](HRESULT hr) {
          // Renewing the environment takes time as well, so the window is checked once more.
          if (destroyed_) return;
          if (FAILED(hr)) {
            std::fprintf(stderr, "the web view of window %s could not be made again: %s\n",
                         config_.label.c_str(), hresult_text(hr).c_str());
            std::fflush(stderr);
            return;
          }
          // Goes through the same steps as the first start, including the handlers, the bridge
          // script and the start page.
          start_web_view();
        });
      });
      break;
    case ReloadBudget::Verdict::GiveUp:
      // The count includes the end that went over the budget: with three reloads allowed, the
      // message says four.
      std::fprintf(stderr,
                   "the web process of window %s ended %d times within a minute (last: %s); "
                   "its page is not loaded again\n",
                   config_.label.c_str(), kReloadsPerMinute + 1,
                   browser ? "the browser process" : "the renderer");
      std::fflush(stderr);
      break;
    case ReloadBudget::Verdict::Done:
      break;
  }
  return S_OK;
}

Result<void> Win32AppWindow::show() {
  if (destroyed_) return fail("window not found");
  ShowWindow(hwnd_, SW_SHOW);
  return {};
}

Result<void> Win32AppWindow::unminimize() {
  if (destroyed_) return fail("window not found");
  // Restoring only a minimized window matters because SW_RESTORE would also shrink a maximized one
  // to its normal size.
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Result<void> Win32AppWindow::set_focus() {
  if (destroyed_) return fail("window not found");
  // The tray's click gives this process the right to take the foreground.
  SetForegroundWindow(hwnd_);
  // Having the window in front does not put the keyboard in the page; the view needs the focus
  // passed to it separately.
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

Result<void> Win32AppWindow::send_to_page(std::string_view event, const Json& payload) {
  if (destroyed_ || !view_) return fail("window not found");
  // Only the app's own page hears the host: a view on another address gets nothing.
  if (!is_app_uri(app_.origin(), current_source()))
    return fail("the window does not show the application's page");
  // No completion handler is given, so success means the script was accepted, not that the page
  // handled the event.
  const HRESULT hr = view_->ExecuteScript(widen(page_event_script(event, payload)).c_str(), nullptr);
  if (FAILED(hr)) return fail(hresult_text(hr));
  return {};
}

void Win32AppWindow::iconify() { ShowWindow(hwnd_, SW_MINIMIZE); }

// Posted, not sent, so the caller returns before the window and its view are torn down.
void Win32AppWindow::close() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

// GetAsyncKeyState reports physical buttons, which is why the key is chosen by
// primary_button_key(): with swapped buttons the primary one is the right.
Result<void> Win32AppWindow::begin_drag() {
  // The page asks once the pointer has moved after a press on its drag region. Without the
  // button held there is no move: the system's move loop would carry the window with a released
  // button until the next click.
  if ((GetAsyncKeyState(primary_button_key()) & 0x8000) == 0) return fail("the primary button is not held");
  POINT cursor{};
  GetCursorPos(&cursor);
  // The web view holds the mouse; the window's own move loop starts from the caption hit.
  ReleaseCapture();
  // Posting lets the current call finish before the system's modal move loop begins. The message
  // expects screen coordinates, which is what GetCursorPos supplies.
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  return {};
}

void Win32AppWindow::toggle_maximize() {
  if (!config_.maximizable) return;
  ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

bool Win32AppWindow::is_minimized() const { return !destroyed_ && IsIconic(hwnd_); }

std::string Win32AppWindow::title() const {
  if (destroyed_) return {};
  // GetWindowTextW needs room for a terminator but does not count it in its result. For "Main" the
  // buffer holds 5 characters, 4 are reported, and the resize trims the rest.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return narrow(text);
}

bool Win32AppWindow::is_visible() const { return !destroyed_ && IsWindowVisible(hwnd_); }

// The controller is closed while its parent window still exists. DestroyWindow runs the WM_DESTROY
// branch of handle() before it returns, and destroyed_ is written after that, so
// app_.on_window_destroyed must not delete this object. The last line also covers a window that
// was never created.
void Win32AppWindow::destroy() {
  if (destroyed_) return;
  if (controller_) controller_->Close();
  controller_.reset();
  view_.reset();
  if (hwnd_) DestroyWindow(hwnd_);
  destroyed_ = true;
}

LRESULT CALLBACK Win32AppWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32AppWindow*>(create->lpCreateParams);
    // CreateWindowExW has not returned yet, but handle() already needs the handle for the messages
    // that follow during creation.
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32AppWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A few messages, such as the first WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object
  // is attached yet.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT Win32AppWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // The minimum is scaled with the window's current DPI, so it stays the same apparent size on
    // each monitor.
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = dpi_of(hwnd_);
      info->ptMinTrackSize.x = scaled(config_.min_width, dpi);
      info->ptMinTrackSize.y = scaled(config_.min_height, dpi);
      return 0;
    }
    case WM_DPICHANGED: {
      // The system suggests a rectangle already scaled for the new DPI. Applying it leads to
      // WM_SIZE, which resizes the web view.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      set_hidden(wparam == SIZE_MINIMIZED);
      // A minimized window has no useful client area, so the view keeps its last bounds until the
      // window is restored.
      if (wparam != SIZE_MINIMIZED) resize_web_view();
      return 0;
    case WM_SHOWWINDOW:
      // wparam is FALSE when the window is being hidden, so hiding it saves the same resources as
      // minimizing.
      set_hidden(wparam == FALSE);
      break;
    case WM_SETFOCUS:
      // Focus given to the bare window, for example by switching to it with the keyboard, is
      // passed on to the page.
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      // No close handler: the window goes, and with the last window the program.
      destroy();
      return 0;
    case WM_DESTROY: {
      // Repeats the clean-up of destroy() because the system can also destroy the window directly.
      // When destroy() started it, the references are already empty.
      destroyed_ = true;
      if (controller_) controller_->Close();
      controller_.reset();
      view_.reset();
      hwnd_ = nullptr;
      // A copy, so the application can use the label without depending on this object's
      // configuration.
      const std::string label = config_.label;
      app_.on_window_destroyed(label);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace tunora::shell::win32
