// The bridge core against a fake backend: the checks every message passes (origin, token,
// form), the routing to the dispatcher or the operation table, the permission and facility
// gate, and the shell's own operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/shell_fakes.h"
#include "shell/bridge.h"
#include "shell/bridge_message.h"

namespace tunora::shell {
namespace {

// Messages enter through Bridge::receive together with the address of the sending page, and the
// recorded answer comes back as text starting with "ok" or "err". A message must pass the origin,
// token and form checks first; then a plain name goes to the command handler, while a dotted name
// goes through the permission set and its facility to the operation table. The fake app and window
// write to one log and the handler to a list of its own, so a test can also prove that a refused
// call had no effect. The last tests cover the helpers around the bridge: the event script,
// numbered messages and token creation.
constexpr const char* kOrigin = "tunora://localhost";
// Has the same form as a token from make_bridge_token: 32 lowercase hex digits.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr size_t kOneMiB = 1024 * 1024;
// A foreign address, a wrong or absent token and a message of the wrong form share this one text,
// so the answer does not tell which check failed.
constexpr const char* kForeign = "err bridge calls are accepted only from the application's own page";

using fakes::FakeApp;
using fakes::RecordingReply;

// Holds one bridge with its fakes. Tests that need other facilities, another permission set or a
// late answer build their own Bridge and reuse app_ and window_.
class BridgeTest : public ::testing::Test {
 protected:
  // The set permits updater.check and app.name although only the Process and Window facilities are
  // enabled. This lets a test get past the first gate and be stopped by the second.
  BridgeTest()
      : permissions_({"window.minimize", "window.close", "window.startDragging",
                      "window.toggleMaximize", "window.isMinimized", "window.title",
                      "window.drawBars", "process.exit", "updater.check", "app.name", "window.getAll"}),
        window_(app_.log),
        bridge_(app_, BridgeSettings{kOrigin, kToken, &permissions_,
                                     {Facility::Process, Facility::Window},
                                     [this](App&, Invocation& call) {
                                       // Recorded before the name is looked at, so calls_ also
                                       // lists unknown commands that got as far as the handler.
                                       calls_.push_back(call.command + " " + call.args.dump() +
                                                        " from " + call.window);
                                       // False means the command is unknown and leaves the reply
                                       // unsettled; the bridge then answers "not found" itself.
                                       if (call.command != "echo") return false;
                                       call.reply->resolve(call.args);
                                       return true;
                                     }}) {}

  // Sends `message` as the page at `page_uri` would; answers what reached the reply.
  std::string send(const std::optional<std::string>& message,
                   std::string_view page_uri = "tunora://localhost/index.html") {
    auto reply = std::make_shared<RecordingReply>();
    bridge_.receive(page_uri, message, window_, reply);
    // This holds because the operations used through send answer before receive returns. An
    // operation that answers later would fail here, so its test calls receive directly.
    EXPECT_EQ(reply->settled(), 1) << "every message settles its reply exactly once";
    return reply->answer();
  }
  // The envelope made here always contains "args"; a test that wants it absent must build the
  // message itself and use send.
  std::string call(std::string_view name, Json args = Json::object(), std::string token = kToken) {
    return send(Json{{"token", token}, {"name", name}, {"args", args}}.dump());
  }

  // Members are built in this order, whatever the initializer list says. The permission set and
  // the app must come before bridge_, which is given a pointer to one and a reference to the
  // other, and app_ before window_, which takes its log.
  PermissionSet permissions_;
  FakeApp app_;
  fakes::FakeWindowPrimitives window_;
  std::vector<std::string> calls_;
  Bridge bridge_;
};

TEST_F(BridgeTest, CommandsReachTheDispatcherWithTheirArgumentsAndWindow) {
  EXPECT_EQ(call("echo", {{"a", 1}}), "ok {\"a\":1}");
  EXPECT_EQ(send(Json{{"token", kToken}, {"name", "echo"}}.dump()), "ok {}");   // args absent
  EXPECT_EQ(call("echo", nullptr), "ok {}");                                     // args null
  // Absent and null arguments both arrive as an empty object, so a handler need not tell them
  // apart.
  EXPECT_EQ(calls_, (std::vector<std::string>{"echo {\"a\":1} from main", "echo {} from main",
                                               "echo {} from main"}));
}

TEST_F(BridgeTest, UnknownCommandsAndBadArgumentsAreRefusedByName) {
  EXPECT_EQ(call("no_such_command"), "err command no_such_command not found");
  // Command names are matched with regard to case.
  EXPECT_EQ(call("Echo"), "err command Echo not found");
  EXPECT_EQ(call("echo", Json::array({1})),
            "err invalid args for command echo: expected a JSON object");
  // The two entries are the unknown names above, which did reach the handler.
  EXPECT_EQ(calls_.size(), 2u);   // the malformed arguments never reach the dispatcher
}

TEST_F(BridgeTest, OnlyTheAppsOwnPageWithThisRunsTokenIsHeard) {
  // Valid in itself, so in the cases that use it only the page address can be the cause of the
  // refusal.
  const std::string good = Json{{"token", kToken}, {"name", "echo"}}.dump();
  const struct {
    std::optional<std::string> message;
    std::string_view page_uri;
  } refused[] = {
      {good, "https://example.com/"},             // a foreign origin
      {good, "tunora://localhost.evil/"},         // the origin as a mere prefix
      {good, ""},                                 // the view is gone
      {Json{{"token", "ffff"}, {"name", "echo"}}.dump(), "tunora://localhost/"},   // wrong token
      {Json{{"name", "echo"}}.dump(), "tunora://localhost/"},                       // no token
      {"not json", "tunora://localhost/"},
      {"[1, 2]", "tunora://localhost/"},
      {Json{{"token", kToken}, {"name", 5}}.dump(), "tunora://localhost/"},         // name no text
  };
  for (const auto& c : refused) EXPECT_EQ(send(c.message, c.page_uri), kForeign) << c.page_uri;
  // The page address is right here, and the missing text gets an error of its own.
  EXPECT_EQ(send(std::nullopt), "err malformed bridge message");   // a posted non-text
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(app_.log.empty());
  // The same message is accepted from the app's own page, even without a slash after the origin,
  // which shows that the refusals above were not due to its content.
  EXPECT_EQ(send(good, "tunora://localhost"), "ok {}");
}

// Nested arrays around `inner`, `levels` deep.
std::string nested(size_t levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST_F(BridgeTest, MessagesOverTheSizeOrNestingLimitAreRefusedWithoutParsing) {
  const std::string head = std::string("{\"token\":\"") + kToken + "\",\"name\":\"echo\",\"args\":";
  // The messages are put together as text, so that the test itself never builds a deeply nested
  // JSON value.
  const auto message = [&](std::string_view args) { return head + std::string(args) + "}"; };
  // The whole message may nest 64 levels: the envelope is one, the arguments object another.
  const std::string deepest = "{\"a\":" + nested(62) + "}";
  // One level for the envelope, one for the arguments and 62 arrays make exactly 64, which is
  // still accepted. One array more makes 65.
  EXPECT_EQ(send(message(deepest)), "ok " + Json::parse(deepest).dump());
  EXPECT_EQ(send(message("{\"a\":" + nested(63) + "}")),
            "err bridge message is nested deeper than 64 levels");
  // Deep enough to exhaust the stack of a recursive copy or destruction.
  EXPECT_EQ(send(message("{\"a\":" + nested(150'000) + "}")),
            "err bridge message is nested deeper than 64 levels");

  const std::string filler = "{\"a\":\"";
  // The 3 stands for the characters that follow the filler: the closing quote, the brace of the
  // arguments and the brace of the envelope. With them the message is exactly 1 MiB, the largest
  // size accepted.
  const size_t room = kOneMiB - head.size() - filler.size() - 3;
  const std::string largest = message(filler + std::string(room, 'x') + "\"}");
  ASSERT_EQ(largest.size(), kOneMiB);
  EXPECT_EQ(send(largest).substr(0, 10), "ok {\"a\":\"x");
  EXPECT_EQ(send(message(filler + std::string(room + 1, 'x') + "\"}")),
            "err bridge message is larger than 1 MiB");
  // Only the deepest and the largest accepted messages reached the handler; the three refused ones
  // did not.
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(BridgeTest, LargeObjectsKeepTheirMemberOrderAndTheLastOfARepeatedName) {
  // An object of 60 000 members (near the size limit) decodes in one pass.
  std::string members;
  // The names count down from k60000 to k1, so an object that sorted its members would give a
  // different answer.
  for (int i = 60'000; i > 0; --i) members += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Drops the comma after the last member, which would make the JSON invalid.
  members.pop_back();
  const std::string answer =
      send(std::string("{\"token\":\"") + kToken + "\",\"name\":\"echo\",\"args\":{" + members + "}}");
  // Compared as a plain truth value with the first 200 characters as the message, because a failed
  // EXPECT_EQ would print both huge texts.
  EXPECT_TRUE(answer == "ok {" + members + "}") << answer.substr(0, 200);
  // A repeated name keeps its first place and its last value, as the JSON parser does elsewhere.
  EXPECT_EQ(send(std::string("{\"token\":\"") + kToken +
                 "\",\"name\":\"echo\",\"args\":{\"b\":1,\"a\":2,\"b\":[3]}}"),
            "ok {\"b\":[3],\"a\":2}");
}

TEST_F(BridgeTest, OperationsPassThePermissionSetThenTheirFacility) {
  // The window facility is enabled, so this refusal comes from the permission set alone.
  EXPECT_EQ(call("window.show"),
            "err window.show not allowed: the permission set of window main does not permit it");
  EXPECT_EQ(call("updater.check"), "err updater.check not available: its facility is not enabled");
  EXPECT_EQ(call("app.name"), "err app.name not available: its facility is not enabled");
  // Permitted and with its facility enabled, this name passes both gates and fails only because
  // the table has no operation for it.
  EXPECT_EQ(call("window.getAll"), "err window.getAll is not supported by this shell");
  EXPECT_TRUE(app_.log.empty());
  EXPECT_TRUE(calls_.empty());   // dotted names never reach the dispatcher
}

TEST_F(BridgeTest, TheShellsOwnOperationsUseTheWindowsPrimitives) {
  EXPECT_EQ(call("window.minimize"), "ok null");
  EXPECT_EQ(call("window.toggleMaximize"), "ok null");
  EXPECT_EQ(call("window.startDragging"), "ok null");
  // The fake window now reports that dragging failed. The attempt still reaches it, which is why
  // "drag" stands twice in the log below.
  window_.pointer = false;
  EXPECT_EQ(call("window.startDragging"), "err window.startDragging failed: no pointer device");
  EXPECT_EQ(call("window.isMinimized"), "ok false");
  window_.minimized = true;
  EXPECT_EQ(call("window.isMinimized"), "ok true");
  EXPECT_EQ(call("window.title"), "ok \"Tunora\"");
  const Json bar = {{"x", 1}, {"y", 2}, {"width", 4}, {"height", 9.5}, {"color", "#60a5fa"}};
  const Json box = {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 32}};
  EXPECT_EQ(call("window.drawBars", {{"box", box}, {"background", "#ffffff"}, {"opacity", 0.8},
                                     {"bars", {bar, bar}}}), "ok null");
  EXPECT_EQ(call("window.drawBars", {{"bars", Json::array()}}), "ok null");
  // The decoder's own text is passed on behind the operation's name. The frame is refused before
  // it reaches the window, so the log has no third "bars" entry.
  EXPECT_EQ(call("window.drawBars", {{"box", box}, {"background", "#ffffff"}, {"bars", {bar}}}),
            "err window.drawBars: opacity must be a number");
  EXPECT_EQ(call("window.close"), "ok null");
  EXPECT_EQ(call("process.exit", {{"code", 3}}), "ok null");
  // A code that is not a number does not refuse the call: the exit goes ahead with code 0.
  EXPECT_EQ(call("process.exit", {{"code", "3"}}), "ok null");
  // The two questions, isMinimized and title, leave no entry. The order shows that each action ran
  // once, as it was called.
  EXPECT_EQ(app_.log, (std::vector<std::string>{"iconify", "toggle", "drag", "drag", "bars 2",
                                                "bars 0", "close", "exit 3", "exit 0"}));
}

// The relaunch itself (a new process with this run's arguments, after the clean-up) is shown
// end to end; here: the page is answered first and the exit carries the relaunch as its last step.
TEST_F(BridgeTest, RestartAnswersThenEndsTheLoopWithTheRelaunchAsLastStep) {
  // The fixture's set does not permit process.restart, so the pointer is changed to a local set
  // before the bridge is made. That set is declared before the bridge and therefore outlives it.
  BridgeSettings settings{kOrigin, kToken, &permissions_, {Facility::Process}, nullptr};
  PermissionSet permissions({"process.restart"});
  settings.permissions = &permissions;
  Bridge bridge(app_, std::move(settings));
  auto reply = std::make_shared<RecordingReply>();
  bridge.receive("tunora://localhost/", Json{{"token", kToken}, {"name", "process.restart"}}.dump(),
                 window_, reply);
  EXPECT_EQ(reply->answer(), "ok null");
  EXPECT_EQ(app_.log, (std::vector<std::string>{"exit 0 then a last step"}));
  EXPECT_TRUE(app_.last_step);
}

TEST_F(BridgeTest, TheHttpFacilityReachesOnlyAddressesInsideItsScope) {
  // The second list holds address patterns. Being permitted by name is not enough for http.fetch:
  // its "url" argument must also match one of them.
  PermissionSet permissions({"http.fetch"}, {"http://**", "https://**"});
  Bridge bridge(app_, BridgeSettings{kOrigin, kToken, &permissions, {Facility::Http}, nullptr});
  const auto fetch = [&](Json args) {
    auto reply = std::make_shared<RecordingReply>();
    bridge.receive("tunora://localhost/",
                   Json{{"token", kToken}, {"name", "http.fetch"}, {"args", std::move(args)}}.dump(), window_, reply);
    return reply->answer();
  };
  const std::string outside = "err http.fetch not allowed: the address is outside the HTTP scope of the permission set";
  EXPECT_EQ(fetch({{"url", "ftp://example.com/file"}}), outside);
  EXPECT_EQ(fetch({{"url", "file:///etc/passwd"}}), outside);
  // An address that is not a text counts as outside the scope; it gets no error of its own.
  EXPECT_EQ(fetch({{"url", 5}}), outside);
  // Inside the scope the call passes the gate (this shell has no HTTP operations of its own).
  EXPECT_EQ(fetch({{"url", "https://example.com/a"}}), "err http.fetch is not supported by this shell");
  // The scheme is compared without regard to case, so this passes the scope just like the address
  // above.
  EXPECT_EQ(fetch({{"url", "HTTP://example.com/"}}), "err http.fetch is not supported by this shell");
  // A single * stops at a slash: it can stand for "a" but not for "a/b". Two stars, as in the
  // scope above, also cover the slashes of a path.
  EXPECT_FALSE(PermissionSet({}, {"https://*/x"}).allows_url("https://a/b/x"));
  EXPECT_TRUE(PermissionSet({}, {"https://*/x"}).allows_url("https://a/x"));
  // An empty scope allows no address at all.
  EXPECT_FALSE(PermissionSet({}, {}).allows_url("https://a/x"));
}

TEST_F(BridgeTest, RegisteredOperationsJoinTheTableAndMayAnswerLater) {
  BridgeSettings settings{kOrigin, kToken, &permissions_, {Facility::Updater}, nullptr};
  Bridge bridge(app_, std::move(settings));
  std::shared_ptr<Reply> pending;
  // The operation only stores the shared reply and returns. Holding it keeps the reply usable
  // after receive has ended.
  bridge.set_operation("updater.check", [&](OperationCall& call) { pending = call.reply; });

  auto reply = std::make_shared<RecordingReply>();
  bridge.receive("tunora://localhost/", Json{{"token", kToken}, {"name", "updater.check"}}.dump(),
                 window_, reply);
  // The bridge neither answers on the operation's behalf nor treats the silence as a failure.
  EXPECT_EQ(reply->settled(), 0);
  ASSERT_TRUE(pending);
  pending->resolve(Json{{"available", false}});
  EXPECT_EQ(reply->answer(), "ok {\"available\":false}");

  // Without a dispatcher every command is unknown; the window facility is not registered here.
  auto command = std::make_shared<RecordingReply>();
  bridge.receive("tunora://localhost/", Json{{"token", kToken}, {"name", "echo"}}.dump(), window_,
                 command);
  EXPECT_EQ(command->answer(), "err command echo not found");
  auto minimize = std::make_shared<RecordingReply>();
  bridge.receive("tunora://localhost/",
                 Json{{"token", kToken}, {"name", "window.minimize"}}.dump(), window_, minimize);
  EXPECT_EQ(minimize->answer(), "err window.minimize not available: its facility is not enabled");
}

// The script is evaluated in the page: whatever the payload holds, it must stay one string
// literal of plain ASCII that gives the page the same event and payload back.
TEST(PageEventScript, CarriesAnyPayloadAsOneAsciiLiteral) {
  // The title mixes letters outside ASCII, a double quote, a closing script tag, the line
  // separator U+2028 and characters that would end a quoted call, each of which could break a
  // script if copied in as it is.
  const Json payload = {{"title", "Ђорђе \"</script>\u2028'); alert(1); //"}, {"n", 1.5}};
  const std::string script = page_event_script("media", payload);
  const std::string head = "window.__TUNORA_IPC__&&window.__TUNORA_IPC__.deliver(";
  ASSERT_EQ(script.substr(0, head.size()), head);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // Read as unsigned, since a byte above 0x7f could be negative as a plain char. The accepted
  // range is 0x20 to 0x7e, so line breaks are excluded as well.
  for (unsigned char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << script;
  // Cuts out what lies between the head and the closing ");" (the 2). The payload is encoded
  // twice: this parse must give a text, and parsing that text gives the event object.
  const Json literal = Json::parse(script.substr(head.size(), script.size() - head.size() - 2));
  ASSERT_TRUE(literal.is_string());
  EXPECT_EQ(Json::parse(literal.get<std::string>()), (Json{{"event", "media"}, {"payload", payload}}));
}

// The number has 1 to 15 digits, starts at the first character and ends at exactly one blank; what
// follows is the message, unchanged and possibly empty. Fifteen digits stay below 2^53, so a
// JavaScript number holds the value exactly.
TEST(NumberedMessage, TakesTheCallNumberBeforeOneBlank) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::uint64_t, std::string_view>> expected;
  };
  const Case cases[] = {
      {"7 {\"name\":\"x\"}", std::pair<std::uint64_t, std::string_view>{7, "{\"name\":\"x\"}"}},
      {"0 ", std::pair<std::uint64_t, std::string_view>{0, ""}},
      {"999999999999999 m", std::pair<std::uint64_t, std::string_view>{999999999999999u, "m"}},
      {"1  two blanks", std::pair<std::uint64_t, std::string_view>{1, " two blanks"}},
      {"1000000000000000 m", std::nullopt},   // 16 digits
      {"{\"name\":\"x\"}", std::nullopt},
      {"12", std::nullopt},
      {" 12 m", std::nullopt},
      {"-1 m", std::nullopt},
      {"1\tm", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = split_numbered_message(c.text);
    // Asserted first, because the comparisons below read both values and would be undefined if
    // just one were absent.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->id, c.expected->first) << c.text;
    EXPECT_EQ(got->message, c.expected->second) << c.text;
  }
}

TEST(BridgeToken, IsFreshHexEveryTime) {
  auto a = make_bridge_token(), b = make_bridge_token();
  // Creating a token can fail, so both results are checked before their values are read.
  ASSERT_TRUE(a && b);
  // 32 hex digits carry 16 bytes, enough that two equal tokens in a row would mean they are not
  // random.
  EXPECT_EQ(a.value().size(), 32u);
  EXPECT_EQ(a.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace tunora::shell
