// proxy_http against real servers on 127.0.0.1: methods and fields on the wire, redirects,
// decoding, TLS, failures and the limits.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "lib/proxy_http.h"
#include "test_http_server.h"

namespace tunora {
namespace {

using testing::Connection;
using testing::HttpRequest;
using testing::TestServer;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

// Answers 200 "ok" to everything.
void answer_ok(const HttpRequest&, Connection& c) { c.respond(200, "ok"); }

// Sends real requests with proxy_http to TestServer instances on loopback and checks both ends:
// the response or error text the caller gets, and the request as the server recorded it. Each
// server's handler writes the answer, often byte by byte, to produce odd status lines, cut bodies
// or stalls. HttpClientSettings are passed only where time limits, trusted roots or the address
// policy matter. An error text tells the phase that failed, building, sending, redirecting or
// reading the body. Proxy variables in the environment change the route, so the tests about
// routing set or clear them first.
ProxyRequest get(std::string url) { return ProxyRequest{std::move(url), {}, {}, {}}; }

TEST(ProxyHttp, SendsTheMappedMethodAndTheBodyAsUtf8) {
  TestServer server(answer_ok);
  struct Case {
    std::optional<std::string> method;
    std::optional<std::string> body;
    const char* sent;
  };
  // The method is upper-cased and then matched; an absent, empty or unlisted one, DELETE and PATCH
  // included, is sent as GET.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "GET"},
      {"delete", std::nullopt, "GET"},
      {"", std::nullopt, "GET"},
      {"PATCH", "x", "GET"},
      {"post", "grüß", "POST"},
      {"Post", std::nullopt, "POST"},
      {"po\xC5\xBFt", std::nullopt, "POST"},  // "poſt": full upper-casing makes the long s an S
      {"put", "{\"a\":1}", "PUT"},
  };
  for (const auto& c : cases) {
    auto response = proxy_http({server.url("/m"), c.method, {}, c.body});
    ASSERT_TRUE(response) << response.error();
    // requests() returns a copy of the list, so the element has to be copied out; a reference to
    // it would dangle after this line.
    const HttpRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.sent) << c.method.value_or("(absent)");
    // A body is sent whatever the method became: the PATCH case arrives as a GET with the body
    // "x".
    EXPECT_EQ(seen.body, c.body.value_or(""));
    if (c.body) {
      // The length counts UTF-8 bytes, not letters: "grüß" has 4 letters and 6 bytes.
      EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body->size()));
      EXPECT_FALSE(seen.header("Content-Type")) << "no Content-Type is added";
    }
  }
}

TEST(ProxyHttp, AddsOnlyTheDefaultAccept) {
  TestServer server(answer_ok);
  auto response = proxy_http(get(server.url("/plain")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response.value().status, 200);
  EXPECT_EQ(response.value().body, "ok");
  const HttpRequest seen = server.requests().back();
  EXPECT_EQ(seen.target, "/plain");
  EXPECT_EQ(seen.header("Accept"), "*/*");
  // HTTP client libraries commonly add some of these by themselves. None may appear when the
  // caller did not give it.
  for (const char* absent : {"User-Agent", "Accept-Encoding", "Cookie", "Content-Length",
                             "Content-Type", "Expect", "Transfer-Encoding"})
    EXPECT_FALSE(seen.header(absent)) << absent;
}

TEST(ProxyHttp, SendsTheCallersFieldsInOrder) {
  TestServer server(answer_ok);
  Headers headers = {{"Accept", "application/json"}, {"X-Zulu", "1"}, {"content-type", "application/json"},
                     {"X-Alpha", "two words"}, {"X-Empty", ""}};
  auto response = proxy_http({server.url(), "POST", headers, "{}"});
  ASSERT_TRUE(response) << response.error();
  const HttpRequest seen = server.requests().back();
  // The caller's Accept replaces the default one; two Accept fields would mean that both were
  // sent.
  EXPECT_EQ(seen.count("Accept"), 1u);
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.count("Content-Type"), 1u);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The comparison is with an optional, so it holds only if the field arrived with an empty value.
  // A dropped field would be nullopt and fail.
  EXPECT_EQ(seen.header("X-Empty"), "");
  std::vector<std::string> order;
  for (const auto& [name, value] : seen.headers)
    if (name.starts_with("X-")) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"X-Zulu", "X-Alpha", "X-Empty"}));
}

TEST(ProxyHttp, TheMessagesFramingAndHostAreNotTheCallers) {
  // With the caller's Content-Length the rest of the body would reach the server (or a proxy
  // between) as a second request; with its Host, another site on the same server.
  TestServer server(answer_ok);
  // The first 3 bytes, "x=1", match the caller's Content-Length of 3, so what follows would be a
  // complete request of its own.
  const std::string body = "x=1GET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  Headers headers = {{"Host", "other.example"}, {"content-length", "3"}, {"Transfer-Encoding", "chunked"},
                     {"Connection", "keep-alive, Upgrade"}, {"Upgrade", "websocket"}, {"X-Kept", "1"}};
  auto response = proxy_http({server.url("/form"), "POST", headers, body});
  ASSERT_TRUE(response) << response.error();
  const HttpRequest seen = server.requests().back();
  EXPECT_EQ(seen.body, body);
  // The count matters as well as the value: with two differing lengths, each receiver could pick
  // another one.
  EXPECT_EQ(seen.count("Content-Length"), 1u);
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(seen.count("Host"), 1u);
  // The Host is built from the address being requested, port included.
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  for (const char* absent : {"Transfer-Encoding", "Connection", "Upgrade"})
    EXPECT_FALSE(seen.header(absent)) << absent;
  EXPECT_EQ(seen.header("X-Kept"), "1");
}

TEST(ProxyHttp, StatusLinesOutsideThreeDigitsAreNoAnswer) {
  struct Case {
    const char* status_line;
    std::optional<uint16_t> status;   // nothing: the request fails as a bad answer
  };
  // 4294967496 is 2^32 + 200, so a parser that let a 32-bit number wrap would take it for 200. The
  // reason phrase is optional, and any three-digit number such as 999 passes, but the line must
  // begin with HTTP.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.0 599 Custom Reason", 599},
      {"HTTP/1.1 999", 999},
      {"HTTP/1.1 1000 Too Long", std::nullopt},
      {"HTTP/1.1 99999999999999999999 Overflow", std::nullopt},
      {"HTTP/1.1 4294967496 Wraps To 200", std::nullopt},
      {"HTTP/1.1 20 Short", std::nullopt},
      {"HTTP/1.1 abc", std::nullopt},
      {"ICY 200 OK", std::nullopt},
  };
  for (const auto& c : cases) {
    // The handler runs on the server's threads and refers to `c`. The server is destroyed at the
    // end of each round, which joins those threads while `c` still exists.
    TestServer server([&](const HttpRequest&, Connection& conn) {
      // Sent raw, so that the malformed status line reaches the client exactly as written.
      conn.send(std::string(c.status_line) + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    });
    auto response = proxy_http(get(server.url()));
    if (c.status) {
      ASSERT_TRUE(response) << c.status_line << ": " << response.error();
      EXPECT_EQ(response.value().status, *c.status) << c.status_line;
      EXPECT_EQ(response.value().body, "hi") << c.status_line;
    } else {
      ASSERT_FALSE(response) << c.status_line << " answered " << response.value().status;
      EXPECT_EQ(response.error(), "error sending request for url (" + server.url() +
                                      "): invalid HTTP status line") << c.status_line;
    }
  }
}

TEST(ProxyHttp, AnswersEveryStatusAndFollowsRedirects) {
  TestServer server([](const HttpRequest& r, Connection& c) {
    if (r.target == "/missing") return c.respond(404, "<h1>Not Found</h1>", {{"Content-Type", "text/html"}});
    if (r.target == "/moved") return c.respond(302, "", {{"Location", "/final?from=302"}});
    // A relative Location is resolved against the address just requested, so "final" seen from
    // /see-other means /final.
    if (r.target == "/see-other") return c.respond(303, "gone", {{"Location", "final"}});
    if (r.target == "/temporary") return c.respond(307, "", {{"Location", "/final"}});
    // Without a Location there is nowhere to go, so the 301 itself is the answer, body included.
    if (r.target == "/no-location") return c.respond(301, "stay");
    if (r.target == "/moved-cut")  // the redirect's body never comes: it is not needed
      return (void)c.send("HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 50\r\n\r\n");
    // Echoes the last hop's method, target and body, which shows what the redirect did to the
    // request.
    c.respond(200, r.method + " " + r.target + " " + r.body);
  });
  struct Case {
    const char* path;
    const char* method;
    uint16_t status;
    const char* body;
  };
  const Case cases[] = {
      {"/missing", "GET", 404, "<h1>Not Found</h1>"},
      {"/moved", "GET", 200, "GET /final?from=302 data"},
      {"/moved", "POST", 200, "GET /final?from=302 "},  // a POST becomes a GET without body
      {"/see-other", "PUT", 200, "GET /final "},
      {"/temporary", "POST", 200, "POST /final data"},  // 307 repeats the request as it was
      {"/no-location", "GET", 301, "stay"},
      {"/moved-cut", "GET", 200, "GET /final data"},
  };
  for (const auto& c : cases) {
    // Every case sends the body "data", the GETs too, so the echo tells whether it survived: a GET
    // keeps it across a 302, while a POST or PUT turned into a GET loses it.
    auto response = proxy_http({server.url(c.path), c.method, {}, "data"});
    ASSERT_TRUE(response) << c.path << ": " << response.error();
    EXPECT_EQ(response.value().status, c.status) << c.path;
    EXPECT_EQ(response.value().body, c.body) << c.path << " " << c.method;
  }
}

TEST(ProxyHttp, FollowsTenRedirectsAndFailsOnTheEleventh) {
  // /hop/N redirects N more times, then answers.
  TestServer server([](const HttpRequest& r, Connection& c) {
    // Skips the five characters of "/hop/" to read the number.
    const int left = std::stoi(r.target.substr(5));
    if (left == 0) return c.respond(200, "arrived");
    c.respond(302, "", {{"Location", "/hop/" + std::to_string(left - 1)}});
  });
  auto ten = proxy_http(get(server.url("/hop/10")));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten.value().body, "arrived");

  auto eleven = proxy_http(get(server.url("/hop/11")));
  ASSERT_FALSE(eleven);
  // Ten redirects lead from /hop/11 down to /hop/1. That one's answer is the eleventh redirect, so
  // the error names /hop/1 and not the address first asked for.
  EXPECT_EQ(eleven.error(), "error following redirect for url (" + server.url("/hop/1") +
                                "): too many redirects");
}

TEST(ProxyHttp, RedirectLoopFails) {
  TestServer server([](const HttpRequest&, Connection& c) { c.respond(302, "", {{"Location", "/loop"}}); });
  auto response = proxy_http(get(server.url("/loop")));
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().starts_with("error following redirect for url (" + server.url("/loop") + ")"))
      << response.error();
  // The first request and ten followed redirects make 11 connections, one request on each; the
  // eleventh redirect is refused without another connection.
  EXPECT_EQ(server.connections(), 11);
}

TEST(ProxyHttp, DecodesTheBodyByCharsetAndByteOrderMark) {
  struct Case {
    const char* name;
    std::optional<std::string> content_type;
    std::string bytes;
    std::string text;
  };
  // Byte 0x80 is the euro sign in windows-1252 but a control character in true Latin-1, which
  // shows which table is used. The lone 0xC3 at the end of a body is an unfinished sequence and
  // becomes one replacement character. The UTF-16 text needs an explicit length because it
  // contains NULs.
  const Case cases[] = {
      {"latin1 label", "text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"windows-1252 for latin1", "text/plain;charset=\"latin1\"", "\x80", "\xE2\x82\xAC"},
      {"no Content-Type, invalid UTF-8", std::nullopt, "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"UTF-16LE mark beats the label", "text/html; charset=windows-1252",
       std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"UTF-8 mark removed", "text/plain", "\xEF\xBB\xBFok", "ok"},
      {"unknown label means UTF-8", "text/plain; charset=klingon", "\xC3\xA9", "\xC3\xA9"},
      {"empty body", "application/json", "", ""},
  };
  for (const auto& c : cases) {
    TestServer server([&](const HttpRequest&, Connection& conn) {
      std::string head = "HTTP/1.1 200 OK\r\n";
      // The field is left out entirely when the case has none, which is not the same as sending it
      // empty.
      if (c.content_type) head += "Content-Type: " + *c.content_type + "\r\n";
      conn.send(head + "Content-Length: " + std::to_string(c.bytes.size()) +
                "\r\nConnection: close\r\n\r\n" + c.bytes);
    });
    auto response = proxy_http(get(server.url()));
    ASSERT_TRUE(response) << c.name << ": " << response.error();
    EXPECT_EQ(response.value().body, c.text) << c.name;
  }
}

TEST(ProxyHttp, RejectsAddressesAndFieldsItCannotSendWithoutConnecting) {
  TestServer server(answer_ok);
  struct Case {
    ProxyRequest request;
    std::string error;
  };
  // The ftp address parses, so its error can name it; the others lack a scheme or a host and give
  // the bare text. The last three have a good address but a field name with a space, an empty
  // name, and a value whose line break would start a field of its own.
  const Case cases[] = {
      {get("ftp://127.0.0.1:" + std::to_string(server.port()) + "/file"),
       "builder error for url (ftp://127.0.0.1:" + std::to_string(server.port()) + "/file)"},
      {get("/api/stats"), "builder error"},
      {get("127.0.0.1/x"), "builder error"},
      {get("http://"), "builder error"},
      {{server.url(), {}, Headers{{"Bad Name", "x"}}, {}}, "builder error"},
      {{server.url(), {}, Headers{{"", "x"}}, {}}, "builder error"},
      {{server.url(), {}, Headers{{"X-Split", "a\r\nInjected: 1"}}, {}}, "builder error"},
  };
  for (const auto& c : cases) {
    auto response = proxy_http(c.request);
    ASSERT_FALSE(response) << c.request.url;
    EXPECT_EQ(response.error(), c.error) << c.request.url;
  }
  // Several cases carry this server's real port, so an attempt to connect would be counted here.
  EXPECT_EQ(server.connections(), 0);
}

TEST(ProxyHttp, ReportsTheNormalisedAddress) {
  TestServer server([](const HttpRequest& r, Connection& c) { c.respond(200, r.target); });
  const std::string port = std::to_string(server.port());
  // Surrounding white space is dropped, the upper-case scheme is accepted, and the inner space
  // goes out as %20.
  auto response = proxy_http(get("  HTTP://127.0.0.1:" + port + "/a b?q=1\n"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response.value().body, "/a%20b?q=1");
}

TEST(ProxyHttp, TlsIsVerifiedAgainstTheTrustedRoots) {
  if (!testing::kTlsAvailable) GTEST_SKIP() << "built without OpenSSL's headers (libssl-dev)";
  const auto& pki = testing::make_test_pki();
  TestServer trusted(answer_ok, TestServer::Tls{pki.server_cert, pki.server_key});
  TestServer rogue(answer_ok, TestServer::Tls{pki.rogue_cert, pki.rogue_key});
  // The settings replace the trusted roots for a single call, so the same server can be tried with
  // and without the test authority.
  HttpClientSettings test_roots;
  test_roots.ca_file = pki.ca_file;

  auto ok = proxy_http(get(trusted.url("/secure")), test_roots);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok.value().body, "ok");

  // A certificate nobody vouches for, and the test authority unknown to the system's store.
  auto untrusted = proxy_http(get(rogue.url("/secure")), test_roots);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), "error sending request for url (" + rogue.url("/secure") + ")");
  auto system_store = proxy_http(get(trusted.url("/secure")));
  ASSERT_FALSE(system_store);
  EXPECT_EQ(system_store.error(), "error sending request for url (" + trusted.url("/secure") + ")");
  // Verification fails during the handshake, before any request is sent. The rogue server
  // therefore saw none, and the trusted one only the first.
  EXPECT_TRUE(rogue.requests().empty());
  EXPECT_EQ(trusted.requests().size(), 1u);
}

TEST(ProxyHttp, ConnectionFailuresBeforeAndDuringTheBody) {
  TestServer server([](const HttpRequest& r, Connection& c) {
    if (r.target == "/reset-early") return c.reset();
    // Returning without sending anything makes the server close the connection, so the client gets
    // an end of stream where the head should be.
    if (r.target == "/close-early") return;
    // Promises 1000 bytes and sends 100, so the reset falls inside the body.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'));
    c.reset();
  });
  struct Case {
    std::string url;
    std::string error;
  };
  // A port nobody listens on: bind one, note it, close it.
  std::string refused;
  { TestServer gone(answer_ok); refused = gone.url("/"); }
  // The wording depends on whether the head had arrived: once it has, a failure is a body error;
  // before that, and for a refused connection, it is a sending error.
  const Case cases[] = {
      {server.url("/reset-mid-body"), "request or response body error for url (" + server.url("/reset-mid-body") + ")"},
      {server.url("/reset-early"), "error sending request for url (" + server.url("/reset-early") + ")"},
      {server.url("/close-early"), "error sending request for url (" + server.url("/close-early") + ")"},
      {refused, "error sending request for url (" + refused + ")"},
  };
  for (const auto& c : cases) {
    auto response = proxy_http(get(c.url));
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error(), c.error);
  }
}

TEST(ProxyHttp, TimeOutsBeforeAndAfterTheResponseHead) {
  TestServer server([](const HttpRequest& r, Connection& c) {
    if (r.target == "/stall-body") c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    // Waits on the server's stop signal instead of sleeping, so the destructor can end the handler
    // at once; 60 s is far beyond the client's limit.
    c.wait_for_stop(60s);
  });
  HttpClientSettings quick;
  // The limit covers the whole exchange: it ends the wait for the head in the first request and
  // the wait for the remaining 7 body bytes in the second.
  quick.total_timeout = 400ms;
  auto silent = proxy_http(get(server.url("/silent")), quick);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "error sending request for url (" + server.url("/silent") + "): operation timed out");
  auto stalled = proxy_http(get(server.url("/stall-body")), quick);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(),
            "request or response body error for url (" + server.url("/stall-body") + "): operation timed out");
}

TEST(ProxyHttp, AnEndlessBodyStopsAtTheCap) {
  TestServer server([](const HttpRequest&, Connection& c) {
    // With neither a length nor chunked coding the body lasts until the connection closes, so only
    // the client's own cap can end it.
    c.send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
    const std::string chunk(64 * 1024, '\x55');
    // Ends when the client gives up and drops the connection, which makes send return false.
    while (c.send(chunk)) {
    }
  });
  auto response = proxy_http(get(server.url("/stream.mp3")));  // the program's own limits
  ASSERT_FALSE(response);
  // The cap is 2 MiB, or 32 of the 64 KiB chunks, so the body goes over it with the 33rd.
  EXPECT_EQ(response.error(), "request or response body error for url (" + server.url("/stream.mp3") +
                                  "): response body is larger than 2097152 bytes");
}

// Clears the proxy variables for the object's lifetime, then sets `set` (name, value) pairs.
class ProxyEnvironment {
 public:
  // Both spellings of every variable are cleared first, so a proxy configured on the machine
  // running the tests cannot alter the route.
  explicit ProxyEnvironment(std::vector<std::pair<const char*, std::string>> set) {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy"})
      env_.push_back(std::make_unique<testing::ScopedEnv>(name, nullptr));
    for (const auto& [name, value] : set)
      env_.push_back(std::make_unique<testing::ScopedEnv>(name, value.c_str()));
  }

 private:
  // Held through pointers because a ScopedEnv can be neither copied nor moved, which a growing
  // vector would need.
  std::vector<std::unique_ptr<testing::ScopedEnv>> env_;
};

TEST(ProxyHttp, ProxiesFromTheEnvironmentInEitherCase) {
  // The proxy answers with the target it was asked for (absolute form).
  TestServer proxy([](const HttpRequest& r, Connection& c) { c.respond(200, "via proxy " + r.target); });
  TestServer direct([](const HttpRequest&, Connection& c) { c.respond(200, "direct"); });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (const char* variable : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    // With the other variables cleared, the one under test is the only possible source of the
    // proxy.
    ProxyEnvironment env({{variable, proxy_url}});
    // Loopback target: should the proxy be skipped, nothing leaves the machine.
    auto response = proxy_http(get("http://127.0.0.2:9/status-json.xsl"));
    ASSERT_TRUE(response) << variable << ": " << response.error();
    EXPECT_EQ(response.value().body, "via proxy http://127.0.0.2:9/status-json.xsl") << variable;

    // The exception list is spelled in the same letter case as the proxy variable, judged by its
    // first letter.
    testing::ScopedEnv no_proxy(std::islower(variable[0]) ? "no_proxy" : "NO_PROXY", "127.0.0.1");
    // The direct server's host is on the list, so the request must go straight to it; otherwise
    // the body would begin with "via proxy".
    auto bypass = proxy_http(get(direct.url()));
    ASSERT_TRUE(bypass) << variable << ": " << bypass.error();
    EXPECT_EQ(bypass.value().body, "direct") << variable;
  }
}

// Runs inside a network namespace of its own with nothing but a loopback that is down, so the
// name query cannot leave the machine. Needs the right to create namespaces (root here).
TEST(ProxyHttp, AHostThatDoesNotResolve) {
  const auto child = testing::run_in_child([] {
    // Status 77 tells the parent to skip the test, as opposed to a wrong answer.
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    // With a proxy set, the proxy would be given the name and no lookup would take place here.
    testing::ScopedEnv a("HTTP_PROXY", nullptr), b("http_proxy", nullptr), c("ALL_PROXY", nullptr),
        d("all_proxy", nullptr);
    // The top-level name .invalid is reserved and never registered, so no real host can answer to
    // it.
    auto response = proxy_http(get("http://tunora-test-host.invalid/stats?json=1"));
    return response ? std::string("resolved") : response.error();
  });
  if (child.status == 77) GTEST_SKIP() << "no right to create a network namespace";
  EXPECT_EQ(child.text, "error sending request for url (http://tunora-test-host.invalid/stats?json=1)");
}

// Addresses the policy refuses: a release build reaches public addresses only. The servers here
// are loopback, refused under PublicOnly, so nothing can leave the machine.
HttpClientSettings public_only() {
  HttpClientSettings settings;
  settings.addresses = AddressPolicy::PublicOnly;
  return settings;
}

TEST(ProxyHttp, ConnectsOnlyToAddressesThePolicyAllows) {
  TestServer server(answer_ok);
  const std::string port = std::to_string(server.port());
  // The empty list only clears the variables, so the connections are attempted directly.
  ProxyEnvironment direct({});
  for (const std::string& url : {"http://127.0.0.1:" + port + "/status", "http://localhost:" + port + "/",
                                "http://[::ffff:127.0.0.1]:" + port + "/", "http://0x7f.1:" + port + "/",
                                "http://[::1]:" + port + "/"}) {
    auto refused = proxy_http({url, "POST", {}, "{}"}, public_only());
    ASSERT_FALSE(refused) << url;
    // Only the two ends are compared, because the address in between is reported in normalised
    // form and may differ from the spelling given.
    EXPECT_TRUE(refused.error().starts_with("error sending request for url (http://")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with("): the address is not public")) << refused.error();
  }
  EXPECT_EQ(server.connections(), 0);

  HttpClientSettings loopback;
  // The same server answers once loopback is allowed, which shows that the policy and nothing else
  // caused the refusals above.
  loopback.addresses = AddressPolicy::PublicOrLoopback;
  auto allowed = proxy_http(get(server.url("/status")), loopback);
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(allowed.value().body, "ok");
}

// The first server stands for a station's status server, reached through the user's proxy by its
// name; it redirects to a loopback address, which the policy refuses, whether that hop would go
// through the proxy (the address is in the text) or straight to it (no_proxy names it: the address
// connected to is checked).
TEST(ProxyHttp, ARedirectToARefusedAddressSendsNothingThere) {
  TestServer refused(answer_ok);
  const std::string target_port = std::to_string(refused.port());
  struct Case {
    const char* location_host;
    const char* no_proxy;   // empty: the second hop goes through the proxy too
    const char* method;
  };
  // The cases vary how the loopback host is written, by number or name, and whether no_proxy
  // covers it, by exact name or by an address range.
  const Case cases[] = {
      {"127.0.0.1", "", "GET"},
      {"127.0.0.1", "", "POST"},
      {"127.0.0.1", "127.0.0.1", "POST"},
      {"localhost", "localhost", "GET"},
      {"localhost", "", "GET"},
      {"127.0.0.1", "127.0.0.0/8", "GET"},
  };
  for (const auto& c : cases) {
    const std::string location = std::string("http://") + c.location_host + ":" + target_port + "/admin";
    TestServer status_server([&](const HttpRequest&, Connection& conn) {
      // A 307 repeats the method and the body, so a followed POST would deliver its JSON to the
      // refused address.
      conn.respond(307, "", {{"Location", location}});
    });
    // The status server is itself the proxy here, so the name radio.test is never looked up and
    // the request arrives in absolute form.
    ProxyEnvironment env({{"HTTP_PROXY", "http://127.0.0.1:" + std::to_string(status_server.port())},
                          {"NO_PROXY", c.no_proxy}});
    auto response = proxy_http({"http://radio.test/status-json.xsl", c.method,
                                Headers{{"Content-Type", "application/json"}}, "{\"a\":1}"},
                               public_only());
    ASSERT_FALSE(response) << c.location_host << " " << c.no_proxy;
    EXPECT_EQ(response.error(),
              "error sending request for url (" + location + "): the address is not public");
    const auto asked = status_server.requests();
    // Exactly one request: a second would mean that the refused hop had been handed to the proxy.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, "http://radio.test/status-json.xsl");
  }
  // Checked after the loop, so it covers both routes, through the proxy and direct, for every
  // case.
  EXPECT_EQ(refused.connections(), 0);
}

}  // namespace
}  // namespace tunora
