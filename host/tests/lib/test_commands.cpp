// The command dispatcher: names, threads, argument decoding and what reaches the reply.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "config/app_config.h"
#include "lib/commands.h"
#include "test_http_server.h"

namespace tunora {
namespace {

using shell::Json;
using namespace std::chrono_literals;

class RecordingReply final : public shell::Reply {
 public:
  void resolve(Json value) override { settle("ok " + value.dump()); }
  void reject(std::string message) override { settle("err " + message); }

  // "ok <json>" or "err <text>"; empty while unsettled.
  std::string answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  std::string wait(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return !answer_.empty(); });
    return answer_;
  }
  int settled() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  void settle(std::string text) {
    std::lock_guard lock(mutex_);
    if (count_++ == 0) answer_ = std::move(text);
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string answer_;
  int count_ = 0;
};

// Keeps spawned tasks until the test runs them.
class HeldTasks final : public shell::TaskRunner {
 public:
  void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

// One thread per task, joined at the end.
class ThreadTasks final : public shell::TaskRunner {
 public:
  ~ThreadTasks() override {
    for (auto& thread : threads_) thread.join();
  }
  void spawn(std::function<void()> task) override { threads_.emplace_back(std::move(task)); }

 private:
  std::vector<std::thread> threads_;
};

class FakeApp final : public shell::App {
 public:
  explicit FakeApp(shell::TaskRunner& tasks) : tasks_(tasks) {}
  shell::Window* window(std::string_view) override { return nullptr; }
  const shell::Icon& default_icon() const override { return icon_; }
  Result<void> add_tray_icon(shell::TrayIconSpec) override { return {}; }
  void exit(int) override {}
  shell::TaskRunner& tasks() override { return tasks_; }
  shell::MainThread& main_thread() override { std::abort(); }

 private:
  shell::TaskRunner& tasks_;
  shell::Icon icon_;
};

struct Call {
  std::shared_ptr<RecordingReply> reply = std::make_shared<RecordingReply>();
  bool handled = false;
};

Call invoke(shell::App& app, std::string name, Json args) {
  Call call;
  shell::Invocation invocation{std::move(name), std::move(args), "main", call.reply};
  static const shell::CommandDispatcher dispatch = dispatcher_of(host_commands(make_app_config()));
  call.handled = dispatch(app, invocation);
  return call;
}

TEST(Commands, GetInstallationIdAnswersAtOnceWhateverTheArguments) {
  char pattern[] = "/tmp/tunora-cmd-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  testing::ScopedEnv xdg("XDG_DATA_HOME", pattern);
  HeldTasks tasks;
  FakeApp app(tasks);

  auto first = invoke(app, "get_installation_id", Json{{"installationId", "x"}, {"firstRun", false}});
  ASSERT_TRUE(first.handled);
  const std::string answer = first.reply->answer();  // settled before dispatch returned
  ASSERT_TRUE(answer.starts_with("ok {\"installationId\":\"")) << answer;
  ASSERT_TRUE(answer.ends_with("\",\"firstRun\":true}")) << answer;
  const std::string id = answer.substr(22, 36);

  auto second = invoke(app, "get_installation_id", Json::object());
  EXPECT_EQ(second.reply->answer(), "ok {\"installationId\":\"" + id + "\",\"firstRun\":false}");
  EXPECT_TRUE(tasks.tasks.empty());

  testing::ScopedEnv no_xdg("XDG_DATA_HOME", nullptr), no_home("HOME", nullptr);
  EXPECT_EQ(invoke(app, "get_installation_id", Json::object()).reply->answer(), "err unknown path");
  std::filesystem::remove_all(pattern);
}

TEST(Commands, OtherNamesAreNotHandled) {
  HeldTasks tasks;
  FakeApp app(tasks);
  for (const char* name : {"Proxy_http", "PROXY_HTTP", "proxy_http ", " get_installation_id",
                           "getInstallationId", "proxy-http", ""}) {
    auto call = invoke(app, name, Json{{"url", "http://127.0.0.1:9/"}});
    EXPECT_FALSE(call.handled) << name;
    EXPECT_EQ(call.reply->settled(), 0) << name;
  }
  EXPECT_TRUE(tasks.tasks.empty());
}

TEST(Commands, ProxyHttpReturnsAtOnceAndAnswersFromItsTask) {
  testing::TestServer server([](const testing::HttpRequest& r, testing::Connection& c) {
    c.respond(200, r.method + (r.body.empty() ? "" : " " + r.body));
  });
  HeldTasks tasks;
  FakeApp app(tasks);
  // Null optionals count as absent; members no argument takes are ignored.
  auto call = invoke(app, "proxy_http",
                     Json{{"url", server.url()}, {"method", nullptr}, {"headers", nullptr},
                          {"body", nullptr}, {"extra", Json::array({1, 2})}});
  ASSERT_TRUE(call.handled);
  EXPECT_EQ(call.reply->settled(), 0);
  ASSERT_EQ(tasks.tasks.size(), 1u);
  EXPECT_EQ(server.connections(), 0);

  tasks.tasks[0]();
  EXPECT_EQ(call.reply->answer(), "ok {\"status\":200,\"body\":\"GET\"}");
  EXPECT_EQ(call.reply->settled(), 1);
}

TEST(Commands, BadArgumentsRejectBeforeAnyRequest) {
  testing::TestServer server([](const testing::HttpRequest&, testing::Connection& c) { c.respond(200, ""); });
  const std::string url = server.url();
  struct Case {
    Json args;
    std::string argument;
    std::string reason;
  };
  const Case cases[] = {
      {Json::object(), "url", "missing required key url"},
      {Json{{"method", "GET"}}, "url", "missing required key url"},
      {Json{{"url", nullptr}}, "url", "type must be string, but is null"},
      {Json{{"url", 5}, {"headers", Json::array()}}, "url", "type must be string, but is number"},
      {Json{{"url", url}, {"method", 1}}, "method", "type must be string, but is number"},
      {Json{{"url", url}, {"headers", Json::array()}}, "headers", "type must be object, but is array"},
      {Json{{"url", url}, {"headers", Json{{"Accept", "*/*"}, {"X-Count", 3}}}}, "headers",
       "type must be string, but is number"},
      {Json{{"url", url}, {"body", Json::object()}}, "body", "type must be string, but is object"},
  };
  ThreadTasks tasks;
  FakeApp app(tasks);
  for (const auto& c : cases) {
    auto call = invoke(app, "proxy_http", c.args);
    ASSERT_TRUE(call.handled);
    const std::string answer = call.reply->wait();
    EXPECT_TRUE(answer.starts_with("err invalid args `" + c.argument + "` for command `proxy_http`: "))
        << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(Commands, RepliesArriveInTheOrderRequestsFinish) {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  testing::TestServer server([&](const testing::HttpRequest& r, testing::Connection& c) {
    if (r.target == "/slow") {
      std::unique_lock lock(mutex);
      cv.wait_for(lock, 10s, [&] { return released; });
    }
    c.respond(200, r.target);
  });
  ThreadTasks tasks;
  FakeApp app(tasks);
  auto slow = invoke(app, "proxy_http", Json{{"url", server.url("/slow")}});
  auto fast = invoke(app, "proxy_http", Json{{"url", server.url("/fast")}});
  EXPECT_EQ(fast.reply->wait(), "ok {\"status\":200,\"body\":\"/fast\"}");
  EXPECT_EQ(slow.reply->settled(), 0);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  EXPECT_EQ(slow.reply->wait(), "ok {\"status\":200,\"body\":\"/slow\"}");
}

}  // namespace
}  // namespace tunora
