// The HTTP client on WinHTTP against servers on 127.0.0.1: what goes on the wire, every status
// an answer, the body cap, redirects and their refusals, time limits, failed connections, a name
// that does not resolve and the address rule; the same texts as the Linux client.
#include <gtest/gtest.h>

#include "lib/http_client.h"
#include "loopback_server.h"

namespace tunora {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ServedRequest;
using test::ServerConnection;

// The tests' servers are on loopback.
HttpClientSettings local() {
  HttpClientSettings settings;
  // Everything else stays at its default; tests that need other limits or schemes change a copy of
  // these settings.
  settings.addresses = AddressPolicy::PublicOrLoopback;
  return settings;
}

Result<HttpResponse> get(const std::string& url, HttpClientSettings settings = local()) {
  return http_fetch({HttpMethod::Get, url, {}, std::nullopt}, settings);
}

// One server answers three calls in turn, and requests() keeps them in that order: 0 is the POST,
// 1 the GET of "/missing", 2 the PUT. A new call has to go after them or the indexes shift.
TEST(WinHttpClient, SendsTheCallersRequestAndAnswersEveryStatus) {
  LoopbackServer server([](const ServedRequest& r, ServerConnection& c) {
    if (r.target == "/missing") return c.respond(404, "no such thing", {{"X-Reason", "gone"}});
    c.respond(201, r.method + " " + r.target + " " + r.body);
  });
  // Host and Content-Length are wrong on purpose. The client has to replace them with the server's
  // address and the body's real length, 7 bytes for {"a":1}.
  HttpRequest post{HttpMethod::Post, server.url("/make?x=1"),
                   {{"X-First", "1"}, {"Host", "evil.example"}, {"Content-Length", "99"}, {"X-Second", "two"},
                    {"Content-Type", "application/json"}},
                   std::string("{\"a\":1}")};
  auto made = http_fetch(post, local());
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made.value().status, 201);
  EXPECT_EQ(made.value().body, "POST /make?x=1 {\"a\":1}");

  const ServedRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(sent.header("Content-Length"), "7");
  EXPECT_EQ(sent.header("Accept"), "*/*");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // The caller named none of these three, so none may be added by the client or by WinHTTP.
  EXPECT_FALSE(sent.header("User-Agent"));
  EXPECT_FALSE(sent.header("Accept-Encoding"));
  EXPECT_FALSE(sent.header("Cookie"));
  // Only the caller's X- fields are compared, which checks their order without fixing where the
  // client's own fields stand.
  std::vector<std::string> order;
  for (const auto& [name, value] : sent.headers)
    if (name.starts_with("X-")) order.push_back(name + "=" + value);
  EXPECT_EQ(order, (std::vector<std::string>{"X-First=1", "X-Second=two"}));

  auto missing = http_fetch({HttpMethod::Get, server.url("/missing"), {{"Accept", "text/plain"}}, std::nullopt}, local());
  // A 404 is a successful call with that status; only a call that brings back no complete answer
  // is an error.
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing.value().status, 404);
  EXPECT_EQ(missing.value().body, "no such thing");
  // Looked up in lower case although the server sent "X-Reason": names match in any case.
  EXPECT_EQ(*missing.value().header("x-reason"), "gone");
  EXPECT_EQ(server.requests().at(1).header("Accept"), "text/plain");

  auto empty_put = http_fetch({HttpMethod::Put, server.url("/put"), {}, std::nullopt}, local());
  ASSERT_TRUE(empty_put) << empty_put.error();
  // A PUT without a body still has to state a length of zero.
  EXPECT_EQ(server.requests().at(2).header("Content-Length"), "0");
}

TEST(WinHttpClient, FollowsRedirectsByThePolicy) {
  LoopbackServer server([](const ServedRequest& r, ServerConnection& c) {
    const std::string t = r.target;
    if (t.starts_with("/hop/")) {
      // The number is how many redirects are left: "/hop/10" is redirected ten times and arrives
      // at "/hop/0", while "/hop/11" needs one more than allowed.
      const int n = std::stoi(t.substr(5));
      if (n == 0) return c.respond(200, "arrived");
      return c.respond(302, "", {{"Location", "/hop/" + std::to_string(n - 1)}});
    }
    // After a 303 the POST goes on as a GET without its body, so the echo is "GET " with nothing
    // behind the blank.
    if (t == "/see-other") return c.respond(303, "", {{"Location", "/echo"}});
    // After a 307 method and body are kept, giving "POST body". The relative "echo" is resolved
    // against "/temporary" and leads to "/echo".
    if (t == "/temporary") return c.respond(307, "", {{"Location", "echo"}});
    // A redirect status without a Location cannot be followed and is handed to the caller as the
    // answer.
    if (t == "/nowhere") return c.respond(301, "moved, no Location");
    if (t == "/ftp") return c.respond(302, "", {{"Location", "ftp://127.0.0.1/file"}});
    if (t == "/loop") return c.respond(302, "", {{"Location", "/loop"}});
    c.respond(200, r.method + " " + r.body);
  });
  const struct {
    const char* path;
    HttpMethod method;
    std::optional<std::string> result;   // the body, or nothing when the call fails
    std::string error;
  } cases[] = {
      {"/hop/10", HttpMethod::Get, "arrived", ""},
      {"/hop/11", HttpMethod::Get, std::nullopt, "too many redirects"},
      {"/loop", HttpMethod::Get, std::nullopt, "too many redirects"},
      {"/see-other", HttpMethod::Post, "GET ", ""},
      {"/temporary", HttpMethod::Post, "POST body", ""},
      {"/nowhere", HttpMethod::Get, "moved, no Location", ""},
      {"/ftp", HttpMethod::Get, std::nullopt, "unsupported redirect address"},
  };
  for (const auto& c : cases) {
    // Every case sends a body, so the echo shows whether it survived the redirect.
    auto r = http_fetch({c.method, server.url(c.path), {}, std::string("body")}, local());
    if (c.result) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(r.value().body, *c.result) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path;
      // url() ends in "/", so this prefix fits any address on the server; which hop the text names
      // is left open, and only the reason at the end is fixed.
      EXPECT_TRUE(r.error().starts_with("error following redirect for url (" + server.url()) && r.error().ends_with(c.error))
          << c.path << ": " << r.error();
    }
  }
}

TEST(WinHttpClient, HttpsOnlyCallsRefusePlainHttpWithoutConnecting) {
  LoopbackServer server([](const ServedRequest&, ServerConnection& c) { c.respond(200, "plain"); });
  HttpClientSettings updater = local();
  updater.schemes = HttpSchemes::HttpsOnly;
  auto r = get(server.url("/latest.json"), updater);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "builder error for url (" + server.url("/latest.json") + "): the address is not https");
  // The server counts connections when it accepts them, even without a request, so zero shows the
  // address was refused before connecting.
  EXPECT_EQ(server.connections(), 0);
}

TEST(WinHttpClient, LimitsOnBodyAndTime) {
  LoopbackServer server([](const ServedRequest& r, ServerConnection& c) {
    if (r.target == "/endless") {
      // With no Content-Length the size is unknown in advance, so the cap has to act on the bytes
      // as they arrive.
      c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
      const std::string chunk(64 * 1024, '\x55');
      // Ends when the client gives up and closes, which makes send() return false.
      while (c.send(chunk)) {
      }
      return;
    }
    // Sends 3 of the 10 promised bytes and then falls silent; "/silent" does not even get a status
    // line.
    if (r.target == "/stall-body") c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    c.wait_for_stop(3s);   // longer than every limit below; Wine's body reads end only here
  });
  auto endless = get(server.url("/endless"));
  ASSERT_FALSE(endless);
  // 2097152 bytes are 2 MiB, the cap that holds when the settings name no other.
  EXPECT_EQ(endless.error(), "request or response body error for url (" + server.url("/endless") +
                                 "): response body is larger than 2097152 bytes");

  HttpClientSettings quick = local();
  // Well below the 3 s the handler waits, so for "/silent" the client's limit is what ends the
  // call.
  quick.total_timeout = 500ms;
  auto silent = get(server.url("/silent"), quick);
  ASSERT_FALSE(silent);
  // The stage decides the text: no head yet means "error sending request", while a failure after
  // the head is a body error, as for "/stall-body".
  EXPECT_EQ(silent.error(), "error sending request for url (" + server.url("/silent") + "): operation timed out");
  auto stalled = get(server.url("/stall-body"), quick);
  ASSERT_FALSE(stalled);
  // Under Wine 8 a body read that waits is not ended by WinHTTP's receive limit: the call ends
  // when the server closes, with the body error but without the reason.
  EXPECT_TRUE(stalled.error().starts_with("request or response body error for url (" + server.url("/stall-body") + ")"))
      << stalled.error();
}

TEST(WinHttpClient, AnswersThatAreNoHttpAndConnectionsThatFail) {
  LoopbackServer server([](const ServedRequest& r, ServerConnection& c) {
    if (r.target == "/four-digits") return (void)c.send("HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n");
    // Promises 1000 bytes and sends 100 before the connection ends; the short body must not pass
    // for a whole one.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
  });
  std::string refused;
  {
    // Lives just long enough to be given a port. After the block nothing listens there, so a
    // connection to the saved address is refused.
    LoopbackServer gone([](const ServedRequest&, ServerConnection&) {});
    refused = gone.url("/");
  }
  // Without a known reason the text ends after the address. The ".invalid" domain is reserved and
  // never resolves, so the last row does not depend on the network.
  const std::pair<std::string, std::string> cases[] = {
      {server.url("/four-digits"), "error sending request for url (" + server.url("/four-digits") + "): invalid HTTP status line"},
      {server.url("/cut-body"), "request or response body error for url (" + server.url("/cut-body") + ")"},
      {refused, "error sending request for url (" + refused + ")"},
      {"http://tunora-test-host.invalid/stats?json=1", "error sending request for url (http://tunora-test-host.invalid/stats?json=1)"},
  };
  for (const auto& [url, error] : cases) {
    auto r = get(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), error);
  }
}

TEST(WinHttpClient, StreamedBodiesArriveInPieces) {
  LoopbackServer server([](const ServedRequest&, ServerConnection& c) {
    c.respond(200, std::string(300 * 1024, 'a'), {{"Content-Type", "application/octet-stream"}});
  });
  uint16_t status = 0;
  size_t received = 0;
  // The first function gets the head, the second the body piece by piece. How many pieces come is
  // up to the client, so only their sum is checked.
  HttpBodyReceiver receiver{[&](const HttpResponse& head) -> Result<void> {
                              status = head.status;
                              return {};
                            },
                            [&](std::string_view piece) -> Result<void> {
                              received += piece.size();
                              return {};
                            }};
  auto r = http_fetch_streamed({HttpMethod::Get, server.url("/package"), {}, std::nullopt}, local(), receiver);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(received, 300u * 1024);
  // The bytes went to the receiver and are not collected a second time in the response.
  EXPECT_TRUE(r.value().body.empty());

  // An error from the receiver stops the transfer and comes back word for word, without the
  // address that the client's own errors carry.
  receiver.on_piece = [](std::string_view) -> Result<void> { return fail("the disk is full"); };
  auto stopped = http_fetch_streamed({HttpMethod::Get, server.url("/package"), {}, std::nullopt}, local(), receiver);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "the disk is full");
}

// Every hop's address is checked before anything is sent to it, by the address the client
// connects to: a redirect to an address the build may not reach sends nothing there.
TEST(WinHttpClient, AddressesTheBuildMayNotReachGetNothing) {
  LoopbackServer target([](const ServedRequest&, ServerConnection& c) { c.respond(200, "reached"); });
  // The redirector's handler refers to this string, so it has to be declared before that server
  // and outlive it.
  const std::string port = std::to_string(target.port());
  LoopbackServer redirector([&](const ServedRequest& r, ServerConnection& c) {
    // 0.0.0.0 reaches this machine too.
    c.respond(307, "", {{"Location", r.target == "/to-unspecified" ? "http://0.0.0.0:" + port + "/"
                                                                   : "http://localhost:" + port + "/"}});
  });
  // A 307 repeats method and body, so following it would deliver "secret" to the target. The error
  // names the redirect's address, not the one first asked for.
  auto unspecified = http_fetch({HttpMethod::Post, redirector.url("/to-unspecified"), {}, std::string("secret")}, local());
  ASSERT_FALSE(unspecified);
  EXPECT_EQ(unspecified.error(), "error sending request for url (http://0.0.0.0:" + port + "/): the address is not public");
  // Checked at the target itself: not even a connection was opened, let alone a request sent.
  EXPECT_EQ(target.connections(), 0);

  HttpClientSettings release = local();
  // Loopback is now refused as well, whether it is given as an address or as a name that resolves
  // to it.
  release.addresses = AddressPolicy::PublicOnly;
  for (const std::string& url : {target.url("/"), "http://localhost:" + port + "/", redirector.url("/to-localhost")}) {
    auto refused = get(url, release);
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), "error sending request for url (" + url + "): the address is not public");
  }
  EXPECT_EQ(target.connections(), 0);
  // The third address above is refused at the redirector itself, before any redirect, so its count
  // stays at 1.
  EXPECT_EQ(redirector.connections(), 1);   // the first request above

  // Connected by the checked address, the request still names the host.
  auto by_name = get("http://localhost:" + port + "/");
  ASSERT_TRUE(by_name) << by_name.error();
  // Index 0, because none of the earlier calls reached the target.
  EXPECT_EQ(target.requests().at(0).header("Host"), "localhost:" + port);
}

}  // namespace
}  // namespace tunora
