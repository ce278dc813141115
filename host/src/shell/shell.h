// The desktop shell interface: what product code (src/lib) asks of the window system, the web
// view and the event loop. One backend per platform implements it (gtk/ on Linux). Product code
// never includes toolkit headers; it reaches the shell only through these types.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/context.h"
#include "base/result.h"
#include "shell/tray.h"

namespace tunora::shell {

using Json = nlohmann::ordered_json;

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

// A top-level window of the program. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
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
  virtual TaskRunner& tasks() = 0;       // any thread
  virtual MainThread& main_thread() = 0; // any thread
};

// Returns true when `command` is one of the host's own commands; the dispatcher then owns the
// reply. False leaves the invocation untouched and the shell rejects the call as not found.
using CommandDispatcher = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<Result<void>(App&)>;

// Facilities the page may reach through the bridge, checked against the permission set.
enum class Facility { Process, Window, Updater };

// Registrations collected by the builder, in the order they were made.
struct AppSpec {
  std::vector<Facility> facilities;
  CommandDispatcher dispatcher;
  SetupHook setup;
};

class Builder {
 public:
  Builder& facility(Facility f) { spec_.facilities.push_back(f); return *this; }
  Builder& invoke_handler(CommandDispatcher d) { spec_.dispatcher = std::move(d); return *this; }
  Builder& setup(SetupHook hook) { spec_.setup = std::move(hook); return *this; }
  // Builds the application: creates the toolkit, the web context and the asset scheme.
  Result<std::unique_ptr<App>> build(GeneratedContext context);

 private:
  AppSpec spec_;
};

// Implemented by the backend.
Result<std::unique_ptr<App>> build_app(AppSpec spec, GeneratedContext context);

// Runs the event loop on the calling (main) thread. Creates the configured windows when the loop
// is ready, then calls the setup hook. Never returns: the process ends from inside the loop.
[[noreturn]] void run_event_loop(std::unique_ptr<App> app);

}  // namespace tunora::shell
