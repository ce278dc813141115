/*
 * Bodies of the recording shell fakes that are too long to sit in the header. Calls on the window
 * and app fakes write their text to a log first and only then decide whether to fail, so a refused
 * step still shows in the order of events. Failures are picked by the test through public fields.
 * Just the reply is guarded by a mutex, so the logs must not be written from two threads at once.
 */
#include "fakes/shell_fakes.h"

namespace tunora::fakes {

void RecordingReply::resolve(Json value) { settle("ok " + value.dump()); }
void RecordingReply::reject(std::string message) { settle("err " + message); }

// Later answers raise the count but do not replace the text: resolve(1) and then reject("x") leave
// "ok 1" with settled() at 2.
void RecordingReply::settle(std::string text) {
  std::lock_guard lock(mutex_);
  if (count_++ == 0) answer_ = std::move(text);
  settled_cv_.notify_all();
}

std::string RecordingReply::answer() const {
  std::lock_guard lock(mutex_);
  return answer_;
}

int RecordingReply::settled() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::string RecordingReply::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is checked before blocking, so an answer that came earlier returns at once and a
  // spurious wake-up does not end the wait.
  settled_cv_.wait_for(lock, timeout, [&] { return count_ > 0; });
  return answer_;
}

ThreadTasks::~ThreadTasks() {
  // Destroying a thread that is still joinable would terminate the process; a task that never ends
  // blocks here.
  for (auto& thread : threads_) thread.join();
}

void ThreadTasks::spawn(std::function<void()> task) { threads_.emplace_back(std::move(task)); }

Result<void> FakeWindow::send_to_page(std::string_view event, const Json& payload) {
  return step("page " + std::string(event) + " " + payload.dump(), "page");
}

Result<void> FakeWindow::step(std::string entry, const std::string& name) {
  log_.push_back(std::move(entry));
  if (failing.count(name)) return fail(name + " failed");
  return {};
}

Result<void> FakeWindowPrimitives::begin_drag() {
  log_.push_back("drag");
  if (!pointer) return fail("no pointer device");
  return {};
}

FakeApp::FakeApp() : FakeApp(threads_) {}

// The default icon's pixels: a pattern, so that a copy can be told from the original.
FakeApp::FakeApp(shell::TaskRunner& tasks)
    : tasks_(&tasks), pixels_(shell::kIconSide * shell::kIconSide * 4) {
  // Values wrap at 256: byte 36 is 252 and byte 37 is 259 - 256 = 3.
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<unsigned char>(i * 7);
  icon_.rgba = pixels_;
}

shell::Window* FakeApp::window(std::string_view label) {
  windows_asked.emplace_back(label);
  return has_main_window && label == "main" ? &main_window : nullptr;
}

Result<shell::MenuItem> FakeApp::create_menu_item(std::string id, std::string text, bool enabled) {
  log.push_back("item " + id + " " + text + (enabled ? "" : " disabled"));
  // The id alone selects the failing item; its text and enabled state play no part.
  if (fail_at == "item " + id) return fail("no item " + id);
  return shell::MenuItem{id, text, enabled};
}

Result<std::vector<shell::MenuItem>> FakeApp::create_menu(std::vector<shell::MenuItem> items) {
  std::string entry = "menu";
  for (const auto& item : items) entry += " " + item.id;
  log.push_back(entry);
  if (fail_at == "menu") return fail("no menu");
  return items;
}

Result<void> FakeApp::add_tray_icon(shell::TrayIconSpec spec) {
  log.push_back("tray");
  if (fail_at == "tray") return fail("no tray host");
  tray = std::move(spec);
  return {};
}

void FakeApp::exit_then(int code, std::function<void()> step) {
  log.push_back("exit " + std::to_string(code) + " then a last step");
  // Kept but not run, so the test decides when the last step happens by calling it.
  last_step = std::move(step);
}

}  // namespace tunora::fakes
