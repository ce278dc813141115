// The desktop shell interface: what product code (src/lib) asks of the window system, the web
// view and the event loop. One backend per platform implements it (gtk/ on Linux). Product code
// never includes toolkit headers; it reaches the shell only through these types. Nothing here
// knows the product: its configuration, permission set, icon and assets arrive in the
// GeneratedContext, its commands, setup hook and extra shell operations in the AppSpec.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/bar_frame.h"
#include "shell/generated_context.h"
#include "shell/media_controls.h"
#include "shell/tray.h"

namespace tunora::shell {

using tunora::Json;

// One-shot reply channel of a page call. May be settled from any thread; the answer reaches the
// page on the main thread. Settling it a second time does nothing.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string message) = 0;
};

// A call of one of the host's commands by the page.
struct Invocation {
  std::string command;
  Json args;                     // always a JSON object
  std::string window;            // label of the window the call came from
  std::shared_ptr<Reply> reply;
};

// Runs work off the main thread. Tasks never block each other; any number may run at once.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// Posts work to the main thread's event loop. Callable from any thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> work) = 0;
};

// A top-level window of the program as product code sees it. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  // Hands an event to the window's page without waiting for it: the page's listeners of `event`
  // (registered through the script bridge) get `payload`. Fails when the window cannot reach its
  // page (gone, or showing another origin); a backend without the means fails always.
  virtual Result<void> send_to_page(std::string_view event, const Json& payload) {
    (void)event, (void)payload;
    return fail("this window cannot reach its page");
  }
};

// The running application as handlers see it. Main thread only unless a method says otherwise.
class App {
 public:
  virtual ~App() = default;
  virtual Window* window(std::string_view label) = 0;
  virtual const Icon& default_icon() const = 0;
  // Tray building blocks; each may fail in a backend. By default a menu item and a menu are plain
  // descriptions that add_tray_icon turns into toolkit objects.
  virtual Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled) {
    return MenuItem{std::move(id), std::move(text), enabled};
  }
  virtual Result<std::vector<MenuItem>> create_menu(std::vector<MenuItem> items) {
    return Result<std::vector<MenuItem>>(std::move(items));
  }
  // Builds the tray icon and shows it; it lives until the program ends.
  virtual Result<void> add_tray_icon(TrayIconSpec spec) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;
  // Ends the event loop like exit(); once it has ended, the host's clean-up runs (the same as
  // for any exit: the tray icon leaves), then `last_step` (starting the program anew, say, or
  // an installer), and the process exits with `code`. Main thread.
  virtual void exit_then(int code, std::function<void()> last_step) {
    if (last_step) last_step();
    exit(code);
  }
  virtual TaskRunner& tasks() = 0;       // any thread
  virtual MainThread& main_thread() = 0; // any thread
  // The desktop's media controls registered with the builder; null when none were registered or
  // the backend has none. Lives as long as the application.
  virtual MediaControls* media_controls() { return nullptr; }
};

// What a backend window offers the bridge's window operations: toolkit primitives only. Main
// thread only.
class WindowPrimitives {
 public:
  virtual ~WindowPrimitives() = default;
  virtual const std::string& label() const = 0;
  virtual void iconify() = 0;
  virtual void close() = 0;                 // as the user's close would; may destroy the window
  virtual Result<void> begin_drag() = 0;    // moves the window with the pointer
  virtual void toggle_maximize() = 0;
  virtual bool is_minimized() const = 0;
  virtual std::string title() const = 0;
  // Draws `frame`'s bars over the web view in place of the last frame's. A window that cannot
  // draw over its view fails, and the page then draws the bars itself.
  virtual Result<void> draw_bars(BarFrame frame) {
    (void)frame;
    return fail("this window cannot draw over its page");
  }
};

// One call of a shell operation ("facility.operation") that passed the permission and facility
// gate. The handler runs on the main thread and owns the reply: it settles it at once, or keeps
// the shared pointer and settles it later from any thread (a task of app.tasks(), say).
struct OperationCall {
  std::string name;
  Json args;                     // as the page sent it (an object unless the page erred)
  App& app;
  WindowPrimitives& window;      // the window the call came from
  std::shared_ptr<Reply> reply;
};
using ShellOperation = std::function<void(OperationCall&)>;

// Returns true when `command` is one of the host's own commands; the dispatcher then owns the
// reply. False leaves the invocation untouched and the shell rejects the call as not found.
using CommandDispatcher = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<Result<void>(App&)>;

// Facilities the page may reach through the bridge. An operation's facility is the part of its
// name before the "."; a facility's operations answer only when it is registered.
enum class Facility { Http, Process, Window, Updater };

// Registrations collected by the builder, in the order they were made.
struct AppSpec {
  std::vector<Facility> facilities;
  CommandDispatcher dispatcher;
  SetupHook setup;
  // Shell operations beyond the shell's own (window.*, process.*), e.g. "updater.check". An
  // entry with the name of one of the shell's own replaces it.
  std::vector<std::pair<std::string, ShellOperation>> operations;
  // The desktop's media controls, when the program wants them.
  std::optional<MediaControlsSpec> media_controls;
};

class Builder {
 public:
  Builder& facility(Facility f) { spec_.facilities.push_back(f); return *this; }
  Builder& invoke_handler(CommandDispatcher d) { spec_.dispatcher = std::move(d); return *this; }
  Builder& setup(SetupHook hook) { spec_.setup = std::move(hook); return *this; }
  Builder& operation(std::string name, ShellOperation handler) {
    spec_.operations.emplace_back(std::move(name), std::move(handler));
    return *this;
  }
  Builder& media_controls(MediaControlsSpec spec) {
    spec_.media_controls = std::move(spec);
    return *this;
  }
  // The registrations, for a backend to build the application from.
  AppSpec take() && { return std::move(spec_); }

 private:
  AppSpec spec_;
};

}  // namespace tunora::shell
