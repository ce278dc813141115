// The shell as tests see it: one fake of each interface of shell/shell.h that product code and the
// bridge core talk to, recording what was asked of it. A new virtual on shell::App (or on a window)
// is implemented here once, for every test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/shell.h"

namespace tunora::fakes {

using Log = std::vector<std::string>;

// A page call's reply that keeps the first answer: "ok <json>" or "err <text>", empty while
// unsettled. Settled from any thread; tests may wait for it.
class RecordingReply final : public shell::Reply {
 public:
  void resolve(Json value) override;
  void reject(std::string message) override;

  std::string answer() const;
  int settled() const;   // how many times it was settled, the ignored ones too
  // The answer once there is one, or the empty text when `timeout` passes first.
  std::string wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void settle(std::string text);

  mutable std::mutex mutex_;
  std::condition_variable settled_cv_;
  std::string answer_;
  int count_ = 0;
};

// Runs each task and each posted piece of work at once, on the calling thread.
class InlineThreads final : public shell::TaskRunner, public shell::MainThread {
 public:
  void spawn(std::function<void()> task) override { task(); }
  void post(std::function<void()> work) override { work(); }
};

// Keeps spawned tasks until the test runs them.
class HeldTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

// One thread per task, joined when the runner goes.
class ThreadTasks final : public shell::TaskRunner {
 public:
  ~ThreadTasks() override;
  void spawn(std::function<void()> task) override;

 private:
  std::vector<std::thread> threads_;
};

// A product-level window: each call adds its name to `log` ("show", "unminimize", "focus",
// "page <event> <payload>") and fails when that name is in `failing` ("page" for send_to_page).
class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(Log& log) : log_(log) {}
  Result<void> show() override { return step("show", "show"); }
  Result<void> unminimize() override { return step("unminimize", "unminimize"); }
  Result<void> set_focus() override { return step("focus", "focus"); }
  Result<void> send_to_page(std::string_view event, const Json& payload) override;

  std::set<std::string> failing;

 private:
  Result<void> step(std::string entry, const std::string& name);
  Log& log_;
};

// A backend window's primitives as the bridge's window operations use them: the calls that act
// add "iconify", "close", "drag", "toggle" or "bars <count>" to `log`.
class FakeWindowPrimitives final : public shell::WindowPrimitives {
 public:
  explicit FakeWindowPrimitives(Log& log, std::string label = "main")
      : log_(log), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void iconify() override { log_.push_back("iconify"); }
  void close() override { log_.push_back("close"); }
  Result<void> begin_drag() override;
  void toggle_maximize() override { log_.push_back("toggle"); }
  bool is_minimized() const override { return minimized; }
  std::string title() const override { return "Tunora"; }
  Result<void> draw_bars(shell::BarFrame frame) override {
    log_.push_back("bars " + std::to_string(frame.bars.size()));
    return {};
  }

  bool pointer = true;     // without one, dragging fails
  bool minimized = false;

 private:
  Log& log_;
  std::string label_;
};

class FakeMediaControls final : public shell::MediaControls {
 public:
  void publish(const shell::MediaState& state) override { published.push_back(state); }
  std::vector<shell::MediaState> published;
};

// The running application. Every step it is asked for lands in `log` ("item <id> <text>
// [disabled]", "menu <ids>", "tray", "exit <code>", "exit <code> then a last step", and the main
// window's steps); window lookups land in `windows_asked`. `fail_at` names the tray step that
// fails ("item <id>", "menu" or "tray"). Tasks and posted work run at once unless the app is
// given a task runner of the test's own.
class FakeApp final : public shell::App {
 public:
  FakeApp();
  explicit FakeApp(shell::TaskRunner& tasks);

  shell::Window* window(std::string_view label) override;
  const shell::Icon& default_icon() const override { return icon_; }
  Result<shell::MenuItem> create_menu_item(std::string id, std::string text, bool enabled) override;
  Result<std::vector<shell::MenuItem>> create_menu(std::vector<shell::MenuItem> items) override;
  Result<void> add_tray_icon(shell::TrayIconSpec spec) override;
  void exit(int code) override { log.push_back("exit " + std::to_string(code)); }
  void exit_then(int code, std::function<void()> step) override;
  shell::TaskRunner& tasks() override { return *tasks_; }
  shell::MainThread& main_thread() override { return threads_; }
  shell::MediaControls* media_controls() override { return has_controls ? &controls : nullptr; }

  // The default icon has no pixels from then on.
  void drop_icon() { icon_.rgba = {}; }

  Log log;
  Log windows_asked;
  std::string fail_at;
  std::optional<shell::TrayIconSpec> tray;   // the last icon added
  std::function<void()> last_step;           // handed to exit_then
  FakeWindow main_window{log};               // the window labelled "main"
  bool has_main_window = true;
  FakeMediaControls controls;
  bool has_controls = true;

 private:
  InlineThreads threads_;
  shell::TaskRunner* tasks_;
  std::vector<unsigned char> pixels_;
  shell::Icon icon_;
};

}  // namespace tunora::fakes
