/*
 * Runs the application on Windows: start-up, the message loop, work posted to the main thread,
 * worker tasks and the way out. build_app prepares COM, the settings and the loader, then init()
 * sets up the bridge, the queue, the window class and the web view environment. run() creates the
 * windows and calls the setup hook as the first work it posts, then pumps messages until a quit
 * message arrives. An exit in the loop goes through that message, one outside it goes straight to
 * finish(), and both end the process there. Start-up failures may end it earlier.
 */
#include "shell/windows/app_windows.h"

#include <objbase.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "shell/lifecycle.h"
#include "shell/origin.h"
#include "shell/web_context.h"
#include "shell/windows/tray_windows.h"
#include "shell/windows/window_windows.h"

namespace tunora::shell::win32 {
namespace {

constexpr UINT kRunQueued = WM_APP + 10;
constexpr wchar_t kQueueClass[] = L"TunoraMainThread";

}  // namespace

// ---- the main thread's queue ----------------------------------------------------------------

Result<void> Win32MainThread::init() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kQueueClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail(platform::os_error_text(static_cast<int>(GetLastError())));
  // A message-only window: it is never shown and exists to receive kRunQueued. Windows delivers
  // its messages on the thread that created it, so init() has to run on the thread that will run
  // the loop.
  window_ = UniqueWindow(CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         wc.hInstance, this));
  if (!window_) return fail(platform::os_error_text(static_cast<int>(GetLastError())));
  // window_proc is static and finds its object through this slot. Messages sent during
  // CreateWindowExW arrive before it is set and go to DefWindowProcW.
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

void Win32MainThread::post(std::function<void()> work) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // The test and the push share one lock, so two threads cannot both find the queue empty. With
    // three posts before the loop gets to run, the first sends the message and one run_queued()
    // takes all three.
    wake = queue_.empty();
    queue_.push_back(std::move(work));
  }
  // One wake-up for a queue that was empty: the loop runs everything queued by then. A full
  // message queue (10 000 messages) is the only failure; the work then waits for the next post.
  if (wake && !PostMessageW(window_.get(), kRunQueued, 0, 0)) {
    std::fprintf(stderr, "the main thread could not be woken: %s\n",
                 platform::os_error_text(static_cast<int>(GetLastError())).c_str());
    std::fflush(stderr);
  }
}

void Win32MainThread::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // The batch is taken under the lock but runs without it, so work may itself call post(). What
    // it posts goes into the emptied queue, sends a new message and runs in a later pass, after
    // this batch.
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
}

LRESULT CALLBACK Win32MainThread::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunQueued) {
    if (auto* self = reinterpret_cast<Win32MainThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      self->run_queued();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- worker tasks -----------------------------------------------------------------------------

void Win32TaskRunner::spawn(std::function<void()> task) {
  // The pool's callback carries a single pointer, so the task moves to the heap. Once submitted,
  // the callback owns and frees it; if the submission fails, ownership stays here.
  auto* heap = new std::function<void()>(std::move(task));
  const auto run = [](PTP_CALLBACK_INSTANCE, void* data) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(data));
    (*owned)();
  };
  if (!TrySubmitThreadpoolCallback(run, heap, nullptr)) {
    // The pool refused (out of memory): the task still runs, on a thread of its own.
    std::unique_ptr<std::function<void()>> owned(heap);
    std::thread([task = std::move(*owned)] { task(); }).detach();
  }
}

// ---- the application --------------------------------------------------------------------------

Win32App::Win32App(AppSpec spec, GeneratedContext context, Loader loader, EnvironmentSettings settings)
    : spec_(std::move(spec)),
      context_(std::move(context)),
      loader_(loader),
      settings_(std::move(settings)),
      origin_(virtual_host_origin(context_.config.scheme)) {}

Win32App::~Win32App() { close_all(); }

Result<void> Win32App::init() {
  auto token = make_bridge_token();
  if (!token) return fail(token.error());
  // The bridge is given a pointer to the permissions inside `context_`, so `context_` must stay in
  // place as long as the bridge uses it.
  bridge_.emplace(*this, BridgeSettings{origin_, std::move(token).value(), &context_.permissions,
                                        spec_.facilities, spec_.dispatcher});
  for (auto& [name, handler] : spec_.operations) bridge_->set_operation(name, handler);
  if (auto queue = main_.init(); !queue) return fail(queue.error());
  if (auto registered = Win32AppWindow::register_class(context_.default_icon); !registered)
    return fail(registered.error());
  auto outcome = create_environment_now(loader_, settings_);
  // Unlike the failures above, which go back to the caller, this one tells the user and ends the
  // process.
  if (FAILED(outcome.hr)) fail_start(environment_failure(outcome.hr, settings_.user_data_folder));
  environment_ = std::move(outcome.environment);
  return {};
}

// On failure the previous environment stays in use; `done` gets the result either way. The
// callback holds `this`, so the application must still exist when it runs.
void Win32App::renew_environment(std::function<void(HRESULT)> done) {
  create_environment(loader_, settings_,
                     [this, done = std::move(done)](HRESULT hr, ComRef<ICoreWebView2Environment> env) {
                       if (SUCCEEDED(hr)) environment_ = std::move(env);
                       done(hr);
                     });
}

Result<void> Win32App::create_windows() {
  for (const auto& config : context_.config.windows) {
    auto window = std::make_unique<Win32AppWindow>(*this, config);
    auto* made = window.get();
    // Registered before create(), so a lookup by label during creation already finds the window.
    windows_.emplace(config.label, std::move(window));
    if (auto created = made->create(); !created) return fail(created.error());
  }
  return {};
}

Window* Win32App::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> Win32App::add_tray_icon(TrayIconSpec spec) {
  auto tray = Win32Tray::create(spec, *this);
  if (!tray) return fail(tray.error());
  tray_ = std::move(tray).value();
  return {};
}

void Win32App::on_window_destroyed(const std::string& label) {
  if (!in_loop_) return;   // the clean-up's own destruction
  std::vector<WindowState> states;
  // The destroyed window must still be in `windows_` here: is_last_window() answers false for a
  // label it cannot find, and the program would go on running.
  for (auto& [other, window] : windows_) states.push_back({other, window->is_visible()});
  if (is_last_window(label, states)) exit(0);
}

void Win32App::exit(int code) {
  exit_code_ = code;
  // In the loop this only queues the quit and returns to the caller; run() calls finish() once the
  // loop has ended. Outside the loop nothing would read that message, so the clean-up runs at
  // once.
  if (in_loop_) PostQuitMessage(0);
  else finish();
}

void Win32App::exit_then(int code, std::function<void()> last_step) {
  // Stored first, because outside the loop exit() goes directly into finish(), which looks for the
  // step.
  last_step_ = std::move(last_step);
  exit(code);
}

void Win32App::close_all() {
  // Cleared before any window goes: destroying one can lead to on_window_destroyed(), which would
  // otherwise call exit(0) and replace the exit code already chosen.
  in_loop_ = false;
  tray_.reset();
  for (auto& [label, window] : windows_) window->destroy();
}

[[noreturn]] void Win32App::fail_start(const StartFailure& failure) {
  std::fprintf(stderr, "%s: %s\n", startup_failure_prefix(context_.config).c_str(),
               failure.description.c_str());
  std::fflush(stderr);
  // A windowed program has no console: the user is told in a box as well.
  MessageBoxW(nullptr, failure.notice.c_str(), platform::win::widen(context_.config.product_name).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  platform::end_process(1);
}

// The clean-up of every exit: the tray icon leaves, the web views close, output is flushed; then
// the last step.
void Win32App::finish() {
  close_all();
  std::fflush(nullptr);
  if (last_step_) {
    auto step = std::move(last_step_);
    step();
    std::fflush(nullptr);
  }
  platform::end_process(exit_code_);
}

void Win32App::run() {
  // Set before the first work runs, so that an exit() from the setup hook ends the loop normally.
  in_loop_ = true;
  main_.post([this] {
    if (auto created = create_windows(); !created) {
      std::fprintf(stderr, "%s: %s\n", startup_failure_prefix(context_.config).c_str(),
                   created.error().c_str());
      std::fflush(stderr);
      platform::end_process(1);
    }
    // The windows exist by now, so the hook can look them up by label.
    if (spec_.setup) {
      if (auto setup = spec_.setup(*this); !setup) {
        std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
        std::fflush(stderr);
        platform::end_process(1);
      }
    }
  });
  MSG message;
  // GetMessageW gives 0 for the quit message and -1 for an error; both leave the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  finish();
}

// ---- the backend's entry points ----------------------------------------------------------------

BackendOptions default_backend_options() {
  BackendOptions options;
  if (auto self = platform::current_executable()) options.loader = self.value().parent_path() / kLoaderFileName;
  else options.loader = kLoaderFileName;
  return options;
}

Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context,
                                       const BackendOptions& options) {
  // The web view's objects live in this thread's single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return fail("COM: " + hresult_text(com));
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  // Reads the identifier before `context` is moved into the application below.
  auto folder = web_view_data_folder(platform::cache_dir(context.config.identifier));
  if (!folder) return fail(folder.error());
  EnvironmentSettings settings;
  settings.user_data_folder = folder.value();
  // A desktop player: the page starts and resumes playback without a fresh user gesture.
  settings.browser_arguments = L"--autoplay-policy=no-user-gesture-required";
  settings.target_version = TUNORA_WEBVIEW2_TARGET_VERSION;

  auto loader = load_loader(options.loader);
  // The application is built even without a loader, because fail_start() needs its configuration
  // for the product's name.
  auto app = std::make_unique<Win32App>(std::move(spec), std::move(context),
                                        loader ? loader.value() : Loader{}, std::move(settings));
  if (!loader) app->fail_start(loader_failure(options.loader, loader.error()));
  if (auto ok = app->init(); !ok) return fail(ok.error());
  return std::unique_ptr<App>(std::move(app));
}

void run_event_loop(std::unique_ptr<App> app) {
  // Ownership is released because run() finishes by ending the process. The cast relies on `app`
  // coming from build_app().
  static_cast<Win32App*>(app.release())->run();
}

}  // namespace tunora::shell::win32
