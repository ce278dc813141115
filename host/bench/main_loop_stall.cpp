// Main-loop stall while proxy_http calls are in flight. The host's main thread runs a GLib main
// loop; commands arrive on it and proxy_http moves to worker tasks (a GLib thread pool, as in the
// GTK shell) whose replies are posted back. A 1 ms probe timer on the loop records the longest
// gap between its runs: once with no calls, once with 50 slow calls (each answered after 1 s by a
// local server) kept in flight. Also times get_installation_id, which runs on the main thread.
// Prints figures only.
#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "lib/commands.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tunora::shell::Json;

constexpr int kInFlight = 50;
constexpr auto kServerDelay = 1000ms;
constexpr auto kPhase = 4s;

// --- a slow HTTP server on 127.0.0.1 ---------------------------------------------------------
int start_slow_server(std::atomic<bool>& stop) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 512) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("server");
    std::exit(1);
  }
  std::thread([fd, &stop] {
    const std::string body(2048, 'x');  // a status document's size
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    while (!stop) {
      const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread([client, &answer] {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = recv(client, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        std::this_thread::sleep_for(kServerDelay);
        (void)!send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(client);
      }).detach();
    }
  }).detach();
  return ntohs(address.sin_port);
}

// --- the shell's task runner and main-thread posting, as the GTK backend does them ------------
class PoolTasks final : public tunora::shell::TaskRunner {
 public:
  PoolTasks() {
    pool_ = g_thread_pool_new(
        [](gpointer data, gpointer) {
          std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
          (*task)();
        },
        nullptr, -1, FALSE, nullptr);
  }
  void spawn(std::function<void()> task) override {
    g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
  }

 private:
  GThreadPool* pool_;
};

void post_to_main(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class BenchApp final : public tunora::shell::App {
 public:
  tunora::shell::Window* window(std::string_view) override { return nullptr; }
  const tunora::shell::Icon& default_icon() const override { return icon_; }
  tunora::Result<void> add_tray_icon(tunora::shell::TrayIconSpec) override { return {}; }
  void exit(int) override {}
  tunora::shell::TaskRunner& tasks() override { return tasks_; }
  tunora::shell::MainThread& main_thread() override { std::abort(); }

 private:
  PoolTasks tasks_;
  tunora::shell::Icon icon_;
};

// A reply that serialises on the settling thread and hands the text to the main loop, as the
// bridge does.
class PostedReply final : public tunora::shell::Reply {
 public:
  explicit PostedReply(std::function<void(bool ok)> done) : done_(std::move(done)) {}
  void resolve(Json value) override { settle(true, Json{{"ok", std::move(value)}}.dump()); }
  void reject(std::string message) override { settle(false, Json{{"err", std::move(message)}}.dump()); }

 private:
  void settle(bool ok, std::string text) {
    post_to_main([done = done_, ok, text = std::move(text)] { done(ok && !text.empty()); });
  }
  std::function<void(bool)> done_;
};

// --- the probe -------------------------------------------------------------------------------
struct Probe {
  Clock::time_point last;
  std::vector<double> gaps_ms;
};

struct Figures {
  double max_ms, p99_ms, median_ms;
  size_t samples;
};

Figures measure(GMainLoop* loop, std::chrono::milliseconds duration) {
  Probe probe;
  probe.last = Clock::now();
  const guint timer = g_timeout_add(1, [](gpointer data) -> gboolean {
    auto* p = static_cast<Probe*>(data);
    const auto now = Clock::now();
    p->gaps_ms.push_back(std::chrono::duration<double, std::milli>(now - p->last).count());
    p->last = now;
    return G_SOURCE_CONTINUE;
  }, &probe);
  g_timeout_add(static_cast<guint>(duration.count()), [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_source_remove(timer);
  auto gaps = probe.gaps_ms;
  std::sort(gaps.begin(), gaps.end());
  if (gaps.empty()) return {0, 0, 0, 0};
  return {gaps.back(), gaps[gaps.size() * 99 / 100], gaps[gaps.size() / 2], gaps.size()};
}

void print(const char* label, const Figures& f) {
  std::printf("%-34s longest gap %7.2f ms   p99 %6.2f ms   median %5.2f ms   (%zu ticks of a 1 ms timer)\n",
              label, f.max_ms, f.p99_ms, f.median_ms, f.samples);
}

}  // namespace

int main() {
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char load[64] = {};
    if (std::fgets(load, sizeof load, f)) std::printf("load average at start: %s", load);
    std::fclose(f);
  }
  std::atomic<bool> stop{false};
  const int port = start_slow_server(stop);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/status-json.xsl";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  BenchApp app;
  const tunora::shell::CommandDispatcher dispatch =
      tunora::dispatcher_of(tunora::host_commands(tunora::make_app_config()));

  // Rounds alternate so that noise from the rest of the machine shows in both columns.
  print("no calls:", measure(loop, kPhase));

  // Keep kInFlight calls open: each answer starts the next call from the main loop.
  struct State {
    BenchApp* app;
    std::string url;
    bool running = true;
    int completed = 0, failed = 0;
    double dispatch_max_ms = 0;
    std::function<void()> start_one;
    const tunora::shell::CommandDispatcher* dispatch;
  } state{&app, url, true, 0, 0, 0, {}, &dispatch};
  state.start_one = [&state] {
    auto reply = std::make_shared<PostedReply>([&state](bool ok) {
      ++(ok ? state.completed : state.failed);
      if (state.running) state.start_one();
    });
    tunora::shell::Invocation invocation{"proxy_http", Json{{"url", state.url}}, "main", reply};
    const auto before = Clock::now();
    (*state.dispatch)(*state.app, invocation);
    state.dispatch_max_ms = std::max(
        state.dispatch_max_ms, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  };
  for (int i = 0; i < kInFlight; ++i) state.start_one();
  print("50 slow proxy_http calls in flight:", measure(loop, kPhase));
  print("50 slow proxy_http calls in flight:", measure(loop, kPhase));
  std::printf("%-34s %d answered, %d failed; longest dispatch on the main thread %.3f ms\n", "",
              state.completed, state.failed, state.dispatch_max_ms);
  state.running = false;
  measure(loop, kServerDelay + 500ms);  // let the last calls finish
  print("no calls:", measure(loop, kPhase));

  // get_installation_id runs on the main thread: how long it holds the loop.
  char pattern[] = "/tmp/tunora-bench-XXXXXX";
  if (mkdtemp(pattern)) {
    setenv("XDG_DATA_HOME", pattern, 1);
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
      auto reply = std::make_shared<PostedReply>([](bool) {});
      tunora::shell::Invocation invocation{"get_installation_id", Json::object(), "main", reply};
      const auto before = Clock::now();
      dispatch(app, invocation);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    const double first = times.front();
    std::sort(times.begin() + 1, times.end());
    std::printf("get_installation_id on the main thread: first run %.3f ms, later runs median %.3f ms, max %.3f ms\n",
                first, times[100], times.back());
    std::filesystem::remove_all(pattern);
  }
  stop = true;
  std::fflush(stdout);
  std::_Exit(0);  // detached server threads may still sleep
}
