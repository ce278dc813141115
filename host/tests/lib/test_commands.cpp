// The command dispatcher: names, threads, argument decoding and what reaches the reply.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "config/app_config.h"
#include "fakes/shell_fakes.h"
#include "lib/commands.h"
#include "test_http_server.h"

namespace tunora {
namespace {

using shell::Json;
using namespace std::chrono_literals;

using fakes::FakeApp;
using fakes::HeldTasks;
using fakes::RecordingReply;
using fakes::ThreadTasks;

// The reply is shared with the Invocation, so a test can still read it after the dispatcher has
// returned and a task settles it later.
struct Call {
  std::shared_ptr<RecordingReply> reply = std::make_shared<RecordingReply>();
  bool handled = false;
};

// The dispatcher's return value goes into handled and tells whether the name was recognised, not
// whether the command succeeded: a call with bad arguments is handled too, and its error arrives
// through the reply.
Call invoke(shell::App& app, std::string name, Json args) {
  Call call;
  shell::Invocation invocation{std::move(name), std::move(args), "main", call.reply};
  // Built on the first call and reused by later ones, so the tests share one dispatcher while the
  // app and the reply are their own.
  static const shell::CommandDispatcher dispatch = dispatcher_of(host_commands(make_app_config()));
  call.handled = dispatch(app, invocation);
  return call;
}

// HeldTasks collects tasks without running them, so an answer that is present right after invoke
// cannot have come from a task.
TEST(Commands, GetInstallationIdAnswersAtOnceWhateverTheArguments) {
  // mkdtemp overwrites the X characters in place, so the pattern must be a writable array rather
  // than a string literal.
  char pattern[] = "/tmp/tunora-cmd-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  testing::ScopedEnv xdg("XDG_DATA_HOME", pattern);
  HeldTasks tasks;
  FakeApp app(tasks);

  // The arguments imitate the answer's fields; firstRun still comes back true, which shows they
  // are not echoed.
  auto first = invoke(app, "get_installation_id", Json{{"installationId", "x"}, {"firstRun", false}});
  ASSERT_TRUE(first.handled);
  const std::string answer = first.reply->answer();  // settled before dispatch returned
  ASSERT_TRUE(answer.starts_with("ok {\"installationId\":\"")) << answer;
  ASSERT_TRUE(answer.ends_with("\",\"firstRun\":true}")) << answer;
  // The text before the id, from "ok" to the opening quote of the value, is 22 characters long,
  // and the id takes the next 36. An id of another length would make the comparison below fail.
  const std::string id = answer.substr(22, 36);

  auto second = invoke(app, "get_installation_id", Json::object());
  EXPECT_EQ(second.reply->answer(), "ok {\"installationId\":\"" + id + "\",\"firstRun\":false}");
  EXPECT_TRUE(tasks.tasks.empty());

  // These are destroyed before xdg, so the variable first returns to the temporary directory and
  // then to the value it had before the test.
  testing::ScopedEnv no_xdg("XDG_DATA_HOME", nullptr), no_home("HOME", nullptr);
  EXPECT_EQ(invoke(app, "get_installation_id", Json::object()).reply->answer(), "err unknown path");
  std::filesystem::remove_all(pattern);
}

// Names match exactly: a change of case, an outer space or a hyphen for the underscore is enough
// to miss. The dispatcher then leaves the reply unsettled, and false is the caller's sole sign of
// it.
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
  // The handler echoes method and body, so a bare "GET" in the answer proves that the null method
  // fell back to GET and the null body sent nothing.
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
  // The request belongs to the task, so the server sees no connection until the test runs it.
  EXPECT_EQ(server.connections(), 0);

  // Runs on the test's own thread, so the answer can be read next without waiting.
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
  // The fourth row has two wrong arguments and expects url to be named, which fixes the order of
  // decoding: url before headers.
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
    // Waits because the rejection may be settled on another thread.
    const std::string answer = call.reply->wait();
    EXPECT_TRUE(answer.starts_with("err invalid args `" + c.argument + "` for command `proxy_http`: "))
        << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(Commands, RepliesArriveInTheOrderRequestsFinish) {
  // The mutex, condition variable and flag are declared before the server because its destructor
  // joins the handler threads that use them.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  testing::TestServer server([&](const testing::HttpRequest& r, testing::Connection& c) {
    if (r.target == "/slow") {
      std::unique_lock lock(mutex);
      // The limit lets a failing test end instead of hanging. The predicate also covers a release
      // that happens before the handler starts to wait.
      cv.wait_for(lock, 10s, [&] { return released; });
    }
    c.respond(200, r.target);
  });
  ThreadTasks tasks;
  FakeApp app(tasks);
  auto slow = invoke(app, "proxy_http", Json{{"url", server.url("/slow")}});
  auto fast = invoke(app, "proxy_http", Json{{"url", server.url("/fast")}});
  EXPECT_EQ(fast.reply->wait(), "ok {\"status\":200,\"body\":\"/fast\"}");
  // The slow request was sent first and is still held in its handler, so the fast answer must have
  // overtaken it.
  EXPECT_EQ(slow.reply->settled(), 0);
  {
    // The flag changes under the mutex; otherwise the notification could fall between the
    // handler's check and its sleep and be lost.
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  EXPECT_EQ(slow.reply->wait(), "ok {\"status\":200,\"body\":\"/slow\"}");
}

}  // namespace
}  // namespace tunora
